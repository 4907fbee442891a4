#pragma once
// Texts of the tool in the window toolkit's strings, without loss.
//
// The tool holds texts as bytes: UTF-8 where they are well-formed, and file names exactly as
// the system gave them, which need not be UTF-8 (a name written in Latin-1, say). A toolkit
// string made the usual way turns such bytes into replacement characters, and the name is
// lost: it would then name no file, or in a look-up in any letter case another one. Here each
// stray byte (characters.h) is carried as the lone code unit U+DC00 + byte, which no
// well-formed text holds, and turned back into that byte when the text leaves the toolkit. Such
// a unit shows as a character that cannot be drawn; editing around it keeps it.

#include <QString>
#include <string>
#include <string_view>

namespace tavrin::platform {

// `text` as a toolkit string; its stray bytes become lone code units U+DC80 to U+DCFF.
QString ToToolkitText(std::string_view text);

// The bytes of a toolkit string: UTF-8, with each lone code unit U+DC80 to U+DCFF back as the
// byte it carries. Any other lone surrogate becomes the replacement character U+FFFD.
std::string FromToolkitText(const QString& text);

}  // namespace tavrin::platform
