/*
 * Turns report content into one self-contained HTML page. It holds number-formatting helpers,
 * JSON-to-text helpers, HtmlTable for tables, and HtmlPage, which appends headings, paragraphs,
 * tables, charts and details sections to one body string in call order. Each chart is stored as a
 * Vega-Lite specification in a JSON script element beside an empty container. Finish wraps the
 * body with the head, the style, the shared chart settings and the inlined scripts. Captions,
 * headings, paragraphs and cell text are escaped with HtmlEscape, and JSON and script text go
 * through ScriptJson or InlineScript, so no content closes a script element early.
 */
#include "report/htmlpage.h"

#include "mccommon/markuptext.h"
#include "report/reportassets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace MCHost {

// The en dash that the helpers here print for a value that is not a number.
const char* const kNoValue = "\u2013";

namespace {

//! The settings every chart shares: fonts, sizes, legend place. Written once into the page.
ReportJson ChartConfig() {
    // The category range is the list of colors that the charts' series take in turn.
    const std::string font =
        "system-ui, -apple-system, 'Segoe UI', Roboto, 'DejaVu Sans', Arial, sans-serif";
    return ReportJson{
        {"font", font},
        {"axis",
         {{"labelFontSize", 11},
          {"titleFontSize", 12},
          {"titleFontWeight", 600},
          {"labelLimit", 180},
          {"gridColor", "#e6e8eb"}}},
        {"title", {{"fontSize", 14}, {"anchor", "start"}, {"subtitleFontSize", 11}, {"offset", 8}}},
        {"legend",
         {{"orient", "bottom"}, {"labelFontSize", 11}, {"titleFontSize", 11}, {"labelLimit", 220}}},
        {"view", {{"stroke", nullptr}}},
        {"range",
         {{"category",
           {"#4c78a8", "#f58518", "#54a24b", "#e45756", "#72b7b2", "#b279a2", "#ff9da6", "#9d755d",
            "#bab0ac", "#eeca3b"}}}}};
}

//! `script` ready to stand inside a <script> element: a source-map comment (the page ships no
//! map, and a browser with its developer tools open would ask for it) is dropped, and any
//! "</script" is broken up.
std::string InlineScript(std::string_view script) {
    std::string text(script);
    // rfind finds the last source-map comment, and erasing from just after its newline drops
    // everything from that comment to the end.
    const std::size_t map = text.rfind("\n//# sourceMappingURL=");
    if (map != std::string::npos) {
        text.erase(map + 1);
    }
    // Each "</script" becomes "<\/script": two characters are replaced by three, and the search
    // resumes after them, so "a</script>" becomes "a<\/script>".
    std::size_t at = 0;
    while ((at = text.find("</script", at)) != std::string::npos) {
        text.replace(at, 2, "<\\/");
        at += 3;
    }
    return text;
}

} // namespace

std::string HtmlEscape(std::string_view text) {
    return MCCommon_800::EscapeMarkup(text, MCCommon_800::kEscapeApostrophe);
}

// Prints x with the given number of significant digits and trailing zeros removed. Decimal
// exponents from -4 to 14 use plain notation, and others use mantissa and exponent. NaN,
// infinities and zero have fixed texts, and digits below 1 count as 1.
std::string FormatSig(double x, int digits) {
    if (std::isnan(x)) {
        return "nan";
    }
    if (std::isinf(x)) {
        return x > 0 ? "inf" : "-inf";
    }
    if (x == 0.0) {
        return "0";
    }
    digits = digits < 1 ? 1 : digits;
    char buffer[64];
    // The exponent after rounding to the digits asked for (9.9996 is 10.00 in four digits).
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
    // Example: 9.9996 with 4 digits prints as 1.000e+01, so the exponent is 1, not 0.
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    std::string text;
    // Example: 0.000012345 with 3 digits has exponent -5 and comes out as "1.23e-5", and 2.5e20
    // with 3 digits prints "2.50e+20", trimmed to "2.5e20".
    if (exponent < -4 || exponent >= 15) {
        std::string mantissa(buffer, std::strchr(buffer, 'e'));
        if (mantissa.find('.') != std::string::npos) {
            while (mantissa.back() == '0') {
                mantissa.pop_back();
            }
            if (mantissa.back() == '.') {
                mantissa.pop_back();
            }
        }
        return mantissa + "e" + std::to_string(exponent);
    }
    // Choosing decimals from the exponent gives exactly the asked number of significant figures.
    // 9.9996 with 4 digits gets 4 − 1 − 1 = 2 decimals, "10.00", trimmed to "10", while large
    // numbers get no decimals.
    const int decimals = digits - 1 - exponent > 0 ? digits - 1 - exponent : 0;
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    text = buffer;
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    // A result of "-0" is shown as "0".
    return text == "-0" ? "0" : text;
}

std::string FormatFixed(double x, int decimals) {
    // NaN and infinities get FormatSig's texts "nan", "inf" or "-inf".
    if (!std::isfinite(x)) {
        return FormatSig(x, 1);
    }
    // The buffer is large because %f writes every integer digit of a large double.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, x);
    const std::string text = buffer;
    // A result made only of '-', '0' and '.' is zero, and its minus sign is dropped: -0.001 with 2
    // decimals gives "-0.00", shown as "0.00".
    return text.find_first_not_of("-0.") == std::string::npos ? text.substr(text[0] == '-') : text;
}

double RoundSig(double x, int digits) {
    if (!std::isfinite(x) || x == 0.0) {
        return x;
    }
    char buffer[64];
    // Rounds through the text form: 123456 with 3 digits prints as 1.23e+05 and reads back as
    // 123000. NaN, infinities and zero are returned unchanged.
    std::snprintf(buffer, sizeof buffer, "%.*e", digits - 1, x);
    return std::strtod(buffer, nullptr);
}

double NumberOr(const ReportJson& value, double fallback) {
    return value.is_number() ? value.get<double>() : fallback;
}

std::string SigText(const ReportJson& value, int digits) {
    return value.is_number() ? FormatSig(value.get<double>(), digits) : std::string(kNoValue);
}

std::string FixedText(const ReportJson& value, int decimals) {
    return value.is_number() ? FormatFixed(value.get<double>(), decimals) : std::string(kNoValue);
}

// A fraction is shown as a percentage with 3 significant digits and a no-break space before the
// sign, so 0.12345 gives "12.3 %".
std::string PercentText(const ReportJson& value) {
    return value.is_number() ? FormatSig(100.0 * value.get<double>(), 3) + "\u00a0%"
                             : std::string(kNoValue);
}

// Numbers embedded in a chart are rounded to the given significant digits, which shortens the
// embedded JSON; anything that is not a finite number becomes JSON null.
ReportJson ChartNumber(const ReportJson& value, int digits) {
    if (!value.is_number()) {
        return ReportJson(nullptr);
    }
    const double x = value.get<double>();
    return std::isfinite(x) ? ReportJson(RoundSig(x, digits)) : ReportJson(nullptr);
}

std::string ReportTimeStamp() {
    std::time_t now = std::time(nullptr);
    // When SOURCE_DATE_EPOCH holds a whole decimal number of seconds, it replaces the current
    // time, so a rebuilt report gets the same stamp. A value with trailing characters, such as
    // "12x", is ignored.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (end != epoch && *end == '\0') {
            now = static_cast<std::time_t>(seconds);
        }
    }
    std::tm utc{};
    // The stamp is formatted in UTC, to the minute.
    gmtime_r(&now, &utc);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M UTC", &utc);
    return buffer;
}

std::string ScriptJson(const ReportJson& json) {
    // The dump is compact, and invalid UTF-8 in strings is replaced instead of making dump throw.
    std::string text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Inside JSON strings "<" may be written \u003c; outside them it cannot occur.
        if (text[i] == '<') {
            // The escape keeps a "</script" or "<!--" in the data from ending the element that
            // holds the JSON.
            out += "\\u003c";
        } else {
            out += text[i];
        }
    }
    return out;
}

TableCell TextCell(std::string_view text) {
    // The false flag marks a text cell as not numeric, which HtmlTable::Html uses to choose cell
    // alignment.
    return TableCell{HtmlEscape(text), false, {}};
}

TableCell NumberCell(std::string_view text) {
    return TableCell{HtmlEscape(text), true, {}};
}

HtmlTable::HtmlTable(std::string id, std::string caption, std::vector<std::string> headers)
    : fId(std::move(id)), fCaption(std::move(caption)), fvHeaders(std::move(headers)) {}

void HtmlTable::AddRow(std::vector<TableCell> cells, std::string_view rowClass) {
    fvRows.push_back(Row{std::move(cells), std::string(rowClass), false});
    // fNRows counts data rows only; AddNote does not increment it, so notes are not included in
    // GetNRows.
    ++fNRows;
}

void HtmlTable::AddNote(std::string_view text) {
    // A note row has a single cell with class "more", which Html spans over all header columns.
    fvRows.push_back(Row{{TableCell{HtmlEscape(text), false, "more", 1}}, {}, true});
}

std::string HtmlTable::Html() const {
    // A table of mostly numbers aligns its cells right by default and marks its text cells,
    // which keeps a report of thousands of rows smaller.
    std::size_t numbers = 0;
    std::size_t cells = 0;
    for (const Row& row : fvRows) {
        for (const TableCell& c : row.fvCells) {
            numbers += c.fbNumber ? 1 : 0;
            ++cells;
        }
    }
    // Example: 10 cells of which 7 are numbers make the table numeric, so its 3 text cells get
    // class "t" and the numbers get none. An even split counts as not numeric.
    const bool numeric = 2 * numbers > cells;
    std::string html = "<div class=\"table-wrap\"><table";
    if (!fId.empty()) {
        html += " id=\"" + HtmlEscape(fId) + "\"";
    }
    html += numeric ? " class=\"n\">" : ">";
    if (!fCaption.empty()) {
        html += "<caption>" + HtmlEscape(fCaption) + "</caption>";
    }
    html += "\n<thead><tr>";
    for (const std::string& h : fvHeaders) {
        html += "<th>" + HtmlEscape(h) + "</th>";
    }
    html += "</tr></thead>\n<tbody>\n";
    for (const Row& row : fvRows) {
        html += row.fClass.empty() ? std::string("<tr>") : "<tr class=\"" + row.fClass + "\">";
        for (const TableCell& c : row.fvCells) {
            // A cell gets "num" or "t" only when it differs from the table's default, and its own
            // class is added after that.
            std::string cls = c.fbNumber == numeric ? "" : (c.fbNumber ? "num" : "t");
            if (!c.fClass.empty()) {
                cls += (cls.empty() ? "" : " ") + c.fClass;
            }
            // A note row spans all header columns. Other cells use their own span, and a span of 1
            // writes no attribute.
            const int span = row.fbNote ? static_cast<int>(fvHeaders.size()) : c.fSpan;
            html += "<td";
            if (!cls.empty()) {
                html += " class=\"" + cls + "\"";
            }
            if (span > 1) {
                html += " colspan=\"" + std::to_string(span) + "\"";
            }
            html += ">" + c.fHtml + "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</tbody></table></div>\n";
}

std::string FactsHtml(const std::vector<std::pair<std::string, std::string>>& facts) {
    std::string html = "<dl class=\"facts\">\n";
    for (const auto& [term, value] : facts) {
        html += "<dt>" + HtmlEscape(term) + "</dt><dd>" + HtmlEscape(value) + "</dd>\n";
    }
    return html + "</dl>\n";
}

HtmlTable WarningsTable(const ReportJson& warnings) {
    HtmlTable table("warnings", "Warnings and errors the run raised",
                    {"count", "kind", "what happened", "code"});
    if (!warnings.is_array()) {
        return table;
    }
    for (const ReportJson& w : warnings) {
        // A missing count or code prints as a dash, and a missing kind or text as an empty cell.
        table.AddRow({NumberCell(SigText(w.value("count", ReportJson()), 10)),
                      TextCell(w.value("kind", std::string())),
                      TextCell(w.value("text", std::string())),
                      NumberCell(SigText(w.value("code", ReportJson()), 10))});
    }
    return table;
}

HtmlPage::HtmlPage(std::string title, std::string subtitle, std::string stamp)
    : fTitle(std::move(title)), fSubtitle(std::move(subtitle)), fStamp(std::move(stamp)) {}

// Every builder appends to fBody and returns the page, so calls can be chained. The body reads in
// call order, so Open and Close calls must pair up.
HtmlPage& HtmlPage::Raw(std::string_view html) {
    fBody += html;
    return *this;
}

HtmlPage& HtmlPage::Heading(int level, std::string_view text, std::string_view id) {
    const std::string tag = "h" + std::to_string(level);
    fBody += "<" + tag;
    if (!id.empty()) {
        fBody += " id=\"" + HtmlEscape(id) + "\"";
    }
    fBody += ">" + HtmlEscape(text) + "</" + tag + ">\n";
    return *this;
}

HtmlPage& HtmlPage::Paragraph(std::string_view text, std::string_view cls) {
    fBody += cls.empty() ? std::string("<p>") : "<p class=\"" + std::string(cls) + "\">";
    fBody += HtmlEscape(text) + "</p>\n";
    return *this;
}

HtmlPage& HtmlPage::Table(const HtmlTable& table) {
    fBody += table.Html();
    return *this;
}

HtmlPage& HtmlPage::OpenCharts() {
    fBody += "<div class=\"charts\">\n";
    return *this;
}

HtmlPage& HtmlPage::CloseCharts() {
    fBody += "</div>\n";
    return *this;
}

HtmlPage& HtmlPage::Chart(const ReportJson& vegaLite, std::string_view description) {
    // fNCharts counts the charts written so far.
    ++fNCharts;
    // The chart's specification sits in a JSON script element next to an empty container, whose
    // aria-label carries the description for screen readers.
    fBody += "<figure class=\"fig\"><div class=\"chart\" role=\"img\" aria-label=\"" +
             HtmlEscape(description) + "\"></div><script type=\"application/json\">" +
             ScriptJson(vegaLite) + "</script></figure>\n";
    return *this;
}

HtmlPage& HtmlPage::OpenDetails(std::string_view summary, bool open, std::string_view id) {
    fBody += "<details class=\"section\"";
    if (!id.empty()) {
        fBody += " id=\"" + HtmlEscape(id) + "\"";
    }
    fBody += open ? " open>" : ">";
    fBody += "<summary>" + HtmlEscape(summary) + "</summary>\n";
    return *this;
}

HtmlPage& HtmlPage::CloseDetails() {
    fBody += "</details>\n";
    return *this;
}

std::string HtmlPage::Finish() const {
    std::string html;
    // Room is reserved up front for the inlined style and scripts as well as the body.
    html.reserve(fBody.size() + 900000);
    html += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            // Nothing may be fetched: the scripts and the data are all in this file.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
            "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:\">\n"
            "<meta name=\"generator\" content=\"mcsim\">\n<title>" +
            HtmlEscape(fTitle) + "</title>\n<style>\n" + std::string(ReportAssets::Style()) +
            "</style>\n</head>\n<body>\n<main>\n<header>\n<h1>" + HtmlEscape(fTitle) + "</h1>\n";
    if (!fSubtitle.empty()) {
        html += "<p class=\"subtitle\">" + HtmlEscape(fSubtitle) + "</p>\n";
    }
    html += "<p class=\"stamp\">Written by mcsim on <time>" + HtmlEscape(fStamp) +
            "</time>. Charts by Vega-Lite, drawn in this page without a network.</p>\n"
            "<noscript><p class=\"note\">The charts need JavaScript; the tables do not."
            "</p></noscript>\n</header>\n";
    html += fBody;
    // The shared chart settings are written once, after the body, in a JSON script element with a
    // fixed id.
    html += "</main>\n<script type=\"application/json\" id=\"mcsim-chart-config\">" +
            ScriptJson(ChartConfig()) + "</script>\n";
    // The libraries are inlined in this order: Vega, Vega-Lite, Vega-Embed, then the page's own
    // script, each passed through InlineScript.
    for (std::string_view script : {ReportAssets::Vega(), ReportAssets::VegaLite(),
                                    ReportAssets::VegaEmbed(), ReportAssets::Script()}) {
        html += "<script>" + InlineScript(script) + "</script>\n";
    }
    html += "</body>\n</html>\n";
    return html;
}

} // namespace MCHost
