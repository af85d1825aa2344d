// Text placed between the double quotes of a JavaScript string in an answer that pages embed
// as a script: what the console sets as advert text must stay string content there.
#pragma once

#include <string>
#include <string_view>

// Escapes '"', '\\', '<' (so that no "</script>" ends the page's script), line breaks (also
// U+2028 and U+2029, which end a JavaScript line) and control characters. Other bytes stay as
// they are, so a text without such characters comes back unchanged.
std::string js_string_content(std::string_view text);
