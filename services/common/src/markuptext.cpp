/*
 * Turns text into markup-safe form: ampersand, angle brackets and double quote always become
 * entity references, while apostrophe, tab, newline and carriage return do so only when their bit
 * in `extra` is set; all other bytes are copied unchanged.
 */
#include "mccommon/markuptext.h"

namespace MCCommon_800 {

std::string EscapeMarkup(std::string_view text, unsigned extra) {
    const bool apostrophe = (extra & kEscapeApostrophe) != 0;
    const bool blanks = (extra & kEscapeBlanks) != 0;
    std::string out;
    // The input length is a lower bound on the output, since each character yields at least one
    // byte.
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += apostrophe ? "&#39;" : "'";
            break;
        case '\t':
            out += blanks ? "&#x9;" : "\t";
            break;
        case '\n':
            out += blanks ? "&#xA;" : "\n";
            break;
        case '\r':
            out += blanks ? "&#xD;" : "\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace MCCommon_800
