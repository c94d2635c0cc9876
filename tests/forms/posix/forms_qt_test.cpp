// What only the Qt windows show: how a message box answers when it is closed without a choice.
#include "forms/Dialogs.h"
#include "forms/Form.h"
#include "forms/Testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tavik {
namespace {

// Runs action on the message box once it is up, then answers with what MessageDlg returned.
int AnswerAbortRetryBox(const std::function<void(QMessageBox&)>& action) {
    QTimer::singleShot(50, [action] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        action(*box);
    });
    return MessageDlg("Unable to run patch program (2): x", TMsgDlgType::mtError, mbAbort | mbRetry);
}

TEST(QtMessageBox, OnlyAbortEndsAnAbortRetryBox) {
    tavik::testing::EnsureApplication();
    EXPECT_EQ(AnswerAbortRetryBox([](QMessageBox& box) { box.close(); }), mrCancel) << "close box";
    EXPECT_EQ(AnswerAbortRetryBox([](QMessageBox& box) {
                  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                  QApplication::sendEvent(&box, &escape);
              }),
              mrCancel)
        << "Escape";
    EXPECT_EQ(AnswerAbortRetryBox([](QMessageBox& box) { box.button(QMessageBox::Retry)->click(); }),
              mrRetry);
    EXPECT_EQ(AnswerAbortRetryBox([](QMessageBox& box) { box.button(QMessageBox::Abort)->click(); }),
              mrAbort);
}

} // namespace
} // namespace tavik
