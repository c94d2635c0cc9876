#include "updater/AutoUpdater.h"

#include "platform/Files.h"
#include "ini/MemIniFile.h"
#include "settings/JFormSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

#include <limits>

namespace tavik {

TUpdaterFormFactory UpdaterFormClass = [](QWidget* owner) { return new TfrmUpdater(owner); };
std::string ManifestName = "MANIFEST.LST";
std::string InstalledListName = "FILES.LST";

std::string ManifestFileName() {
    return ExecutableDirectory() + ManifestName;
}
std::string InstalledListFileName() {
    return ExecutableDirectory() + InstalledListName;
}

void RunUpdater(const std::string& URL) {
    TfrmUpdater* dialog = UpdaterFormClass(nullptr);
    struct TReleaseAtEnd {
        TfrmUpdater* Dialog;
        ~TReleaseAtEnd() { Dialog->Release(); }
    } release{dialog};
    dialog->SetManifestURL(URL);
    dialog->ShowModal();
}

bool IsAllDigits(const std::string& S) {
    if (S.empty())
        return false;
    for (char c : S)
        if (c < '0' || c > '9')
            return false;
    return true;
}

namespace {

// Designed at 96 pixels per inch.
const QSize DesignedClientSize(307, 218);

QString FromBytes(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

} // namespace

TfrmUpdater::TfrmUpdater(QWidget* owner) : TForm(owner), FLayout(DesignedClientSize) {
    setObjectName("frmUpdater");
    setWindowTitle("Software Update");
    setSizeGripEnabled(false);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QFont formFont;
    // The captions were laid out for a narrow 8-point face; prefer it, else the narrowest one at hand.
    formFont.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Nimbus Sans Narrow",
                          "DejaVu Sans Condensed", "Liberation Sans Narrow"});
    formFont.setPixelSize(11);
    setFont(formFont);
    move(1209, 299);
    resize(DesignedClientSize);
    CreateControls();
    CreateComponents();
    ConnectHandlers();
    FinishLoading();
}

TfrmUpdater::~TfrmUpdater() {
    DoDestroy();
}

void TfrmUpdater::CreateControls() {
    memUpdateText = new QPlainTextEdit(this);
    memUpdateText->setObjectName("memUpdateText");
    memUpdateText->setReadOnly(true);
    memUpdateText->setLineWrapMode(QPlainTextEdit::NoWrap);
    memUpdateText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memUpdateText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memUpdateText->setFocusPolicy(Qt::ClickFocus);
    QFont memoFont("Courier New");
    memoFont.setStyleHint(QFont::TypeWriter);
    memoFont.setPixelSize(11);
    memUpdateText->setFont(memoFont);
    QPalette memoPalette = memUpdateText->palette();
    memoPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    memUpdateText->setPalette(memoPalette);
    FLayout.Add(memUpdateText, QRect(8, 8, 293, 105), akLeft | akTop | akRight | akBottom);

    barPrimary = std::make_unique<TProgressBar>(this);
    barPrimary->Widget()->setObjectName("barPrimary");
    FLayout.Add(barPrimary->Widget(), QRect(8, 168, 293, 17), akLeft | akRight | akBottom);
    barSecondary = std::make_unique<TProgressBar>(this);
    barSecondary->Widget()->setObjectName("barSecondary");
    FLayout.Add(barSecondary->Widget(), QRect(8, 192, 293, 17), akLeft | akRight | akBottom);

    auto button = [this](const char* name, const char* caption, QRect rect) {
        auto* control = new QPushButton(caption, this);
        control->setObjectName(name);
        control->setAutoDefault(false);
        FLayout.Add(control, rect, akLeft | akBottom);
        return control;
    };
    auto checkBox = [this](const char* name, const char* caption, QRect rect) {
        auto* control = new QCheckBox(caption, this);
        control->setObjectName(name);
        FLayout.Add(control, rect, akLeft | akBottom);
        return control;
    };
    btnUpdate = button("btnUpdate", "Update", QRect(96, 136, 75, 25));
    btnUpdate->setEnabled(false);
    btnClose = button("btnClose", "Close", QRect(184, 136, 75, 25));
    chkAutoUpdate = checkBox("chkAutoUpdate", "Auto Update", QRect(96, 117, 81, 17));
    btnScan = button("btnScan", "Scan", QRect(8, 136, 75, 25));
    chkAutoScan = checkBox("chkAutoScan", "Auto scan", QRect(8, 117, 73, 17));
    chkAutoClose = checkBox("chkAutoClose", "Close on update", QRect(184, 117, 97, 17));

    setTabOrder(chkAutoScan, chkAutoUpdate);
    setTabOrder(chkAutoUpdate, chkAutoClose);
    setTabOrder(chkAutoClose, btnScan);
    setTabOrder(btnScan, btnUpdate);
    setTabOrder(btnUpdate, btnClose);
}

void TfrmUpdater::CreateComponents() {
    http.OnWorkBegin = [this](TWorkMode mode, int64_t count) { httpWorkBegin(nullptr, mode, count); };
    http.OnWork = [this](TWorkMode mode, int64_t count) { httpWork(nullptr, mode, count); };

    tmrUpdate = new QTimer(this);
    tmrUpdate->setObjectName("tmrUpdate");
    tmrUpdate->setInterval(10);

    settings = new TJFormSettings(this);
    settings->setObjectName("settings");
    settings->Save = TJSaveSettings{jHeight, jWidth, jLeft, jTop, jWindowState};
    settings->IniFile = "REG:Software\\Velquist\\AutoUpdate";
    settings->OnLoadSettings = [this](QObject* sender, const std::string& section, TCustomIniFile& store) {
        settingsLoadSettings(sender, section, store);
    };
    settings->OnSaveSettings = [this](QObject* sender, const std::string& section, TCustomIniFile& store) {
        settingsSaveSettings(sender, section, store);
    };
    settings->OnGetIniFileName = [this](QObject* sender, std::string& name) {
        settingsGetIniFileName(sender, name);
    };
}

void TfrmUpdater::ConnectHandlers() {
    connect(btnScan, &QPushButton::clicked, this, [this] { RunHandler([this] { PressScan(); }); });
    connect(btnUpdate, &QPushButton::clicked, this, [this] { RunHandler([this] { PressUpdate(); }); });
    connect(btnClose, &QPushButton::clicked, this, [this] { RunHandler([this] { PressClose(); }); });
    connect(tmrUpdate, &QTimer::timeout, this, [this] { RunHandler([this] { tmrUpdateTimer(tmrUpdate); }); });
}

void TfrmUpdater::PressScan() {
    btnScanClick(btnScan);
}
void TfrmUpdater::PressUpdate() {
    btnUpdateClick(btnUpdate);
}
void TfrmUpdater::PressClose() {
    SetModalResult(1);
}

int32_t TfrmUpdater::GetPrimaryMax() {
    return barPrimary->Max();
}
int32_t TfrmUpdater::GetPrimaryPosition() {
    return barPrimary->Position();
}
void TfrmUpdater::SetPrimaryMax(int32_t Value) {
    barPrimary->SetMax(Value);
}
void TfrmUpdater::SetPrimaryPosition(int32_t Value) {
    barPrimary->SetPosition(Value);
}
int32_t TfrmUpdater::GetSecondaryMax() {
    return barSecondary->Max();
}
int32_t TfrmUpdater::GetSecondaryPosition() {
    return barSecondary->Position();
}
void TfrmUpdater::SetSecondaryMax(int32_t Value) {
    barSecondary->SetMax(Value);
}
void TfrmUpdater::SetSecondaryPosition(int32_t Value) {
    barSecondary->SetPosition(Value);
}

int TfrmUpdater::BarShift(int64_t count) {
    int shift = 0;
    while (count > std::numeric_limits<int32_t>::max()) {
        count >>= 1;
        ++shift;
    }
    return shift;
}

void TfrmUpdater::httpWorkBegin(QObject*, TWorkMode AWorkMode, int64_t AWorkCountMax) {
    if (AWorkMode != TWorkMode::wmRead)
        return;
    FSecondaryShift = BarShift(AWorkCountMax);
    SetSecondaryPosition(0);
    SetSecondaryMax(static_cast<int32_t>(AWorkCountMax >> FSecondaryShift));
    if (GetPrimaryMax() == 0) {
        FPrimaryShift = BarShift(AWorkCountMax);
        SetPrimaryMax(static_cast<int32_t>(AWorkCountMax >> FPrimaryShift));
    }
    FLastWorkCount = 0;
}

void TfrmUpdater::httpWork(QObject*, TWorkMode AWorkMode, int64_t AWorkCount) {
    if (AWorkMode != TWorkMode::wmRead)
        return;
    SetSecondaryPosition(static_cast<int32_t>(AWorkCount >> FSecondaryShift));
    const int64_t advance = (AWorkCount >> FPrimaryShift) - (FLastWorkCount >> FPrimaryShift);
    const int64_t position = static_cast<int64_t>(GetPrimaryPosition()) + advance;
    SetPrimaryPosition(
        static_cast<int32_t>(std::min<int64_t>(position, std::numeric_limits<int32_t>::max())));
    FLastWorkCount = AWorkCount;
}

void TfrmUpdater::tmrUpdateTimer(QObject*) {
    tmrUpdate->stop();
    if (chkAutoScan->isChecked())
        PressScan();
}

void TfrmUpdater::settingsGetIniFileName(QObject*, std::string& IniFileName) {
    IniFileName += "\\" + ExecutableFileName();
}

void TfrmUpdater::settingsLoadSettings(QObject*, const std::string& IniSection, TCustomIniFile& IniFile) {
    chkAutoScan->setChecked(IniFile.ReadBool(IniSection, "AutoScan", true));
    chkAutoUpdate->setChecked(IniFile.ReadBool(IniSection, "AutoUpdate", false));
    chkAutoClose->setChecked(IniFile.ReadBool(IniSection, "AutoClose", false));
}

void TfrmUpdater::settingsSaveSettings(QObject*, const std::string& IniSection, TCustomIniFile& IniFile) {
    IniFile.WriteBool(IniSection, "AutoScan", chkAutoScan->isChecked());
    IniFile.WriteBool(IniSection, "AutoUpdate", chkAutoUpdate->isChecked());
    IniFile.WriteBool(IniSection, "AutoClose", chkAutoClose->isChecked());
}

void TfrmUpdater::DownloadToFile(const std::string& URL, const std::string& FileName, uint64_t maxBodySize) {
    tavik::DownloadToFile(http, URL, FileName, maxBodySize);
}

void TfrmUpdater::SetTranscript(const std::string& text) {
    FTranscript = text;
    // The memo shows lines; the transcript's final line end is not an extra empty line.
    QString shown = FromBytes(text);
    shown.replace("\r\n", "\n");
    if (shown.endsWith('\n'))
        shown.chop(1);
    memUpdateText->setPlainText(shown);
}

void TfrmUpdater::AddTranscriptLine(const std::string& line, bool bringIntoView) {
    // A line is added after the last one; text that does not end in a line end gets one first.
    if (!FTranscript.empty() && !FTranscript.ends_with("\r\n"))
        FTranscript += "\r\n";
    FTranscript += line;
    FTranscript += "\r\n";
    memUpdateText->appendPlainText(FromBytes(line));
    if (bringIntoView)
        ShowTranscriptEnd();
}

void TfrmUpdater::ShowTranscriptEnd() {
    memUpdateText->moveCursor(QTextCursor::End);
    memUpdateText->ensureCursorVisible();
    // Transfers block the event loop; paint the new line now.
    if (memUpdateText->isVisible())
        memUpdateText->viewport()->repaint();
}

void TfrmUpdater::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        RunHandler([this] { PressClose(); });
        return;
    }
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        TForm::keyPressEvent(event);
        return;
    }
    // A focused button takes Enter itself; otherwise the first enabled default button does.
    QWidget* focused = focusWidget();
    if (focused == btnScan || focused == btnUpdate || focused == btnClose) {
        static_cast<QPushButton*>(focused)->click();
        return;
    }
    if (btnUpdate->isEnabled())
        btnUpdate->click();
    else if (btnScan->isEnabled())
        btnScan->click();
}

void TfrmUpdater::resizeEvent(QResizeEvent* event) {
    TForm::resizeEvent(event);
    FLayout.Apply(size());
}

void TfrmUpdater::showEvent(QShowEvent* event) {
    TForm::showEvent(event);
    // The start timer ticks only inside the dialog's own message loop, once the dialog is on screen.
    if (!FTimerArmed) {
        FTimerArmed = true;
        tmrUpdate->start();
    }
}

} // namespace tavik
