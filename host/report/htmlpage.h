// The pieces of a self-contained HTML report: escaping, numbers with sensible significant
// digits, tables, and the page itself with its charts. A chart is Vega-Lite JSON
// (nlohmann-json) written into the page as JSON beside an empty container; the page inlines
// vega, vega-lite and vega-embed (host/report/reportassets.h) and a small script that draws
// each chart when it scrolls into view. The page names no other file and asks for nothing over
// the network: its Content-Security-Policy forbids every request.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace MCHost {

using ReportJson = nlohmann::ordered_json;

//! `text` with &, <, >, " and ' escaped, for HTML text and attribute values.
std::string HtmlEscape(std::string_view text);

//! `x` with `digits` significant digits: fixed notation from 1e-4 to 1e15 (a number with more
//! integer digits than that keeps them all), scientific outside; trailing zeros dropped.
//! "0" for zero, "inf"/"nan" as such.
std::string FormatSig(double x, int digits);
//! `x` with `decimals` digits after the point.
std::string FormatFixed(double x, int decimals);
//! `x` rounded to `digits` significant digits: chart data need no more, and print shorter.
double RoundSig(double x, int digits);

//! The dash a table shows for a value that does not exist.
extern const char* const kNoValue;
//! FormatSig of the JSON number `value`; kNoValue for null or anything not a number.
std::string SigText(const ReportJson& value, int digits);
//! FormatFixed of the JSON number `value`; kNoValue for null.
std::string FixedText(const ReportJson& value, int decimals);
//! A share 0..1 as a percentage with three significant digits ("12.3 %"); kNoValue for null.
std::string PercentText(const ReportJson& value);
//! The JSON number `value` rounded to `digits` significant digits for a chart; null stays null.
ReportJson ChartNumber(const ReportJson& value, int digits = 4);
//! The number `value` holds, or `fallback` when it holds none.
double NumberOr(const ReportJson& value, double fallback);

//! When the report was written, "2024-05-01 12:00 UTC" (from SOURCE_DATE_EPOCH when set).
std::string ReportTimeStamp();

//! One cell of a table: its HTML and whether it holds a number (aligned right).
struct TableCell {
    std::string fHtml;     //!< the cell's content, already HTML
    bool fbNumber = false; //!< a number: right-aligned, tabular figures
    std::string fClass;    //!< extra class, "" none
    int fSpan = 1;         //!< columns it spans
};

//! A text cell (escaped).
TableCell TextCell(std::string_view text);
//! A number cell holding `text` (escaped).
TableCell NumberCell(std::string_view text);

//! A table with a caption and a header row.
class HtmlTable {
public:
    HtmlTable(std::string id, std::string caption, std::vector<std::string> headers);

    //! A row of `cells`, with class `rowClass` when not empty.
    void AddRow(std::vector<TableCell> cells, std::string_view rowClass = {});
    //! A row of one cell across every column, holding `text` (escaped).
    void AddNote(std::string_view text);
    std::size_t GetNRows() const { return fNRows; }
    //! The table in a horizontally scrolling wrapper.
    std::string Html() const;

private:
    struct Row {
        std::vector<TableCell> fvCells; //!< its cells
        std::string fClass;             //!< its class, "" none
        bool fbNote = false;            //!< one cell across the table
    };
    std::string fId;                    //!< element id, "" none
    std::string fCaption;               //!< caption text
    std::vector<std::string> fvHeaders; //!< column headers
    std::vector<Row> fvRows;            //!< the body rows
    std::size_t fNRows = 0;             //!< rows added (notes aside)
};

//! A report page being written.
class HtmlPage {
public:
    //! A page titled `title`, written at `stamp`, with `subtitle` under its heading.
    HtmlPage(std::string title, std::string subtitle, std::string stamp);

    //! Appends HTML as it is.
    HtmlPage& Raw(std::string_view html);
    //! A heading of `level` (2 to 4) with `text`, and element id `id` when not empty.
    HtmlPage& Heading(int level, std::string_view text, std::string_view id = {});
    //! A paragraph of `text` (escaped) with class `cls` when not empty.
    HtmlPage& Paragraph(std::string_view text, std::string_view cls = {});
    HtmlPage& Table(const HtmlTable& table);
    //! Opens a grid that lays the charts that follow side by side where the page is wide.
    HtmlPage& OpenCharts();
    HtmlPage& CloseCharts();
    //! A chart drawn from its Vega-Lite JSON `vegaLite`; `description` is its text alternative.
    HtmlPage& Chart(const ReportJson& vegaLite, std::string_view description);
    //! Opens a collapsible section whose summary line is `summary` (escaped).
    HtmlPage& OpenDetails(std::string_view summary, bool open, std::string_view id = {});
    HtmlPage& CloseDetails();

    std::size_t GetNCharts() const { return fNCharts; }
    //! The whole document: head, style, the body written so far, the chart scripts.
    std::string Finish() const;

private:
    std::string fTitle;       //!< the page title
    std::string fSubtitle;    //!< the line under it
    std::string fStamp;       //!< when written
    std::string fBody;        //!< body HTML
    std::size_t fNCharts = 0; //!< charts written
};

//! A definition list of facts (term, value), values escaped.
std::string FactsHtml(const std::vector<std::pair<std::string, std::string>>& facts);

//! The table of the warnings list of a results document (code, kind, text, count); empty
//! (no rows) when there are none.
HtmlTable WarningsTable(const ReportJson& warnings);

//! `json` as text that can stand inside a <script> element: "</" and "<!--" are escaped, and
//! invalid UTF-8 becomes the replacement character.
std::string ScriptJson(const ReportJson& json);

} // namespace MCHost
