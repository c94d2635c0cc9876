#include "forms/qt/QtPeers.h"

#include <QFont>
#include <QStringList>

namespace tavik::qt {

QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) {
    return text.toStdString();
}

QFont FontOf(const TFont& font, bool fixedPitch) {
    QFont result;
    if (fixedPitch) {
        result.setFamily(ToQt(font.Name));
        result.setStyleHint(QFont::TypeWriter);
    } else {
        // The captions were laid out for a narrow 8-point face; prefer it, else the narrowest one at hand.
        result.setFamilies({ToQt(font.Name), "Microsoft Sans Serif", "Nimbus Sans Narrow",
                            "DejaVu Sans Condensed", "Liberation Sans Narrow"});
    }
    result.setPixelSize(font.Height < 0 ? -font.Height : font.Height);
    return result;
}

} // namespace tavik::qt
