#pragma once
// Font families asked for by name, narrowed to those the system has: a
// family that is missing costs a search for a fallback each time a font
// with it is resolved, and the window resolves hundreds.
#include <QFont>
#include <QString>
#include <initializer_list>

namespace kalamora {

// "font-family: 'A', 'B', generic;" with the installed ones of wanted, in
// their order; generic (a CSS generic family) ends the list when given.
// Empty when nothing is left: the font machinery's own choice stands.
QString font_family_rule(std::initializer_list<const char*> wanted, const char* generic = nullptr);

// The installed ones of wanted, else the system's general font: what the
// font machinery would pick anyway, without searching for the others.
QStringList installed_families(std::initializer_list<const char*> wanted);

// "font-family: ..." of families, quoted.
QString font_family_rule(const QStringList& families);

// A font of the first installed family of wanted, else the system's fixed
// or general font as style_hint says.
QFont installed_font(std::initializer_list<const char*> wanted, QFont::StyleHint style_hint, int point_size);

}  // namespace kalamora
