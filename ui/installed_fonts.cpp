/*
 * Narrows wanted font families to the installed ones and builds style rules or a QFont from them.
 * installed() does the matching; its callers differ in what they fall back to when nothing
 * matches. The set of families is filled on first use, so the QGuiApplication must exist by then.
 */
#include "ui/installed_fonts.h"

#include <QFontDatabase>
#include <QSet>

namespace kalamora {

namespace {

QStringList installed(std::initializer_list<const char*> wanted) {
    // Asked once: the list is the same for the whole run.
    static const QSet<QString> families = [] {
        QSet<QString> out;
        for (const QString& family : QFontDatabase::families()) out.insert(family.toLower());
        return out;
    }();
    QStringList out;
    for (const char* name : wanted) {
        // Case is ignored in the match, but the caller's spelling and order are kept.
        if (families.contains(QString::fromLatin1(name).toLower())) out << QString::fromLatin1(name);
    }
    return out;
}

}  // namespace

QStringList installed_families(std::initializer_list<const char*> wanted) {
    QStringList families = installed(wanted);
    // Guarantees at least one family in the result.
    if (families.isEmpty()) families << QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return families;
}

QString font_family_rule(const QStringList& families) {
    QStringList names;
    for (const QString& family : families) names << QLatin1Char('\'') + family + QLatin1Char('\'');
    // No families give an empty string, not a rule without a value; A and B give font-family: 'A',
    // 'B';
    return names.isEmpty() ? QString()
                           : QStringLiteral("font-family: ") + names.join(QStringLiteral(", ")) + QLatin1Char(';');
}

QString font_family_rule(std::initializer_list<const char*> wanted, const char* generic) {
    QStringList names;
    for (const QString& family : installed(wanted)) names << QLatin1Char('\'') + family + QLatin1Char('\'');
    // Left unquoted, because CSS reads a quoted generic name as an ordinary family.
    if (generic) names << QString::fromLatin1(generic);
    if (names.isEmpty()) return {};
    return QStringLiteral("font-family: ") + names.join(QStringLiteral(", ")) + QLatin1Char(';');
}

QFont installed_font(std::initializer_list<const char*> wanted, QFont::StyleHint style_hint, int point_size) {
    const QStringList families = installed(wanted);
    // Only the Monospace hint falls back to the fixed font.
    QFont font = families.isEmpty()
                     ? QFontDatabase::systemFont(style_hint == QFont::Monospace ? QFontDatabase::FixedFont
                                                                                : QFontDatabase::GeneralFont)
                     : QFont(families.first());
    font.setStyleHint(style_hint);
    font.setPointSize(point_size);
    return font;
}

}  // namespace kalamora
