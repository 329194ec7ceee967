// Texts as they stand in markup: the plan documents (XML) and the reports (HTML).
#pragma once

#include "mccommon/mcexport.h"
#include <string>
#include <string_view>

MCSIM_PUBLIC_BEGIN

namespace MCCommon_800 {

//! Characters that EscapeMarkup turns into references besides & < > and ".
enum MarkupEscapes : unsigned {
    kEscapeMarkupOnly = 0,
    kEscapeApostrophe = 1, //!< ' as &#39; (HTML attribute values in either quote)
    kEscapeBlanks = 2,     //!< tab, line feed, carriage return as &#x9; &#xA; &#xD;, which an
                           //!< XML parser's attribute-value normalisation would make spaces
};

//! `text` with &, <, > and " written as &amp; &lt; &gt; &quot;, and the `extra` characters as
//! their references.
std::string EscapeMarkup(std::string_view text, unsigned extra = kEscapeMarkupOnly);

} // namespace MCCommon_800

MCSIM_PUBLIC_END
