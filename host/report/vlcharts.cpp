/*
 * Builds the Vega-Lite specifications of the report's charts as ReportJson objects, one builder
 * per kind of chart. Every builder starts from Frame, which sets the title, a container width and
 * a height. Each builder puts its data through ColumnLayer: one row holding a column array per
 * field, which a flatten transform turns back into rows, so field names are written once rather
 * than per point. Numbers rounds each column to a set of significant digits and writes non-finite
 * values as null. CapBars prepares the bars BarsChart draws, and PercentileLayer supplies the
 * markers the histogram and the S-curve share.
 */
#include "report/vlcharts.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace MCHost {

namespace {

//! Digits of chart positions and of chart heights: enough for a picture a screen wide.
constexpr int kPositionDigits = 5;
// Heights and other values drawn along an axis keep four significant digits. Histogram edges,
// S-curve abscissae and percentile positions use kPositionDigits + 1.
constexpr int kValueDigits = 4;
// kMarkColor fills the ordinary bars, lines and points; kMarkerColor draws the percentile markers
// over them.
const char* const kMarkColor = "#4c78a8";
const char* const kMarkerColor = "#e45756";

// Rounds each value with RoundSig to `digits` significant digits. NaN and infinities become null,
// since JSON has no number for them.
ReportJson Numbers(const std::vector<double>& values, int digits) {
    ReportJson list = ReportJson::array();
    for (double x : values) {
        list.push_back(std::isfinite(x) ? ReportJson(RoundSig(x, digits)) : ReportJson(nullptr));
    }
    return list;
}

ReportJson Texts(const std::vector<std::string>& values) {
    ReportJson list = ReportJson::array();
    for (const std::string& s : values) {
        list.push_back(s);
    }
    return list;
}

//! One row of columns and the transform that turns it into rows: {"data", "transform"}.
ReportJson ColumnLayer(std::vector<std::pair<std::string, ReportJson>> columns) {
    ReportJson row = ReportJson::object();
    ReportJson names = ReportJson::array();
    for (auto& [name, values] : columns) {
        names.push_back(name);
        row[name] = std::move(values);
    }
    ReportJson layer;
    layer["data"]["values"] = ReportJson::array({std::move(row)});
    layer["transform"] = ReportJson::array({ReportJson{{"flatten", std::move(names)}}});
    return layer;
}

//! A chart with a title (and subtitle) as wide as its place in the page.
ReportJson Frame(const std::string& title, const std::string& subtitle, int height) {
    ReportJson chart;
    chart["title"]["text"] = title;
    if (!subtitle.empty()) {
        chart["title"]["subtitle"] = subtitle;
    }
    chart["width"] = "container";
    chart["height"] = height;
    return chart;
}

// A null title, as the bar, tornado and heat-map charts pass, gives that axis no title.
ReportJson Field(const std::string& name, const std::string& type, const ReportJson& title) {
    return ReportJson{{"field", name}, {"type", type}, {"title", title}};
}

// Without this the quantitative scale stretches to include zero, squeezing values such as 980 to
// 1020 into a thin strip at the far end.
ReportJson NoZero(ReportJson channel) {
    channel["scale"]["zero"] = false;
    return channel;
}

//! The percentiles as columns p (label), v, lo, hi, s (share).
ReportJson PercentileLayer(const std::vector<ChartPercentile>& percentiles) {
    std::vector<std::string> labels;
    std::vector<double> values, lower, upper, shares, rows;
    for (const ChartPercentile& p : percentiles) {
        labels.push_back("P" + FormatSig(p.fPercent, 4));
        values.push_back(p.fValue);
        lower.push_back(p.fLower);
        upper.push_back(p.fUpper);
        shares.push_back(p.fPercent / 100.0);
        // Labels take turns in three rows, so that close percentiles stay readable.
        rows.push_back(static_cast<double>(2 + 11 * (rows.size() % 3)));
    }
    return ColumnLayer({{"p", Texts(labels)},
                        {"v", Numbers(values, kPositionDigits + 1)},
                        {"lo", Numbers(lower, kPositionDigits + 1)},
                        {"hi", Numbers(upper, kPositionDigits + 1)},
                        {"s", Numbers(shares, 6)},
                        {"r", Numbers(rows, 3)}});
}

//! Lines of `curves` (which share their abscissae): a column per curve folded into rows of
//! (key, y), the key then named, so that no name is repeated per point.
ReportJson CurvesLayer(const std::vector<ChartCurve>& curves) {
    std::vector<std::pair<std::string, ReportJson>> columns{
        {"x", Numbers(curves.front().fvX, kPositionDigits)}};
    ReportJson keys = ReportJson::array();
    ReportJson names = ReportJson::array();
    std::string name = "''";
    for (std::size_t k = 0; k < curves.size(); ++k) {
        const std::string key(1, static_cast<char>('a' + k));
        columns.emplace_back(key, Numbers(curves[k].fvY, kValueDigits));
        keys.push_back(key);
        names.push_back(curves[k].fName);
        name =
            "datum.k === '" + key + "' ? " + ScriptJson(ReportJson(curves[k].fName)) + " : " + name;
    }
    ReportJson lines = ColumnLayer(std::move(columns));
    lines["transform"].push_back(ReportJson{{"fold", keys}, {"as", {"k", "y"}}});
    lines["transform"].push_back(ReportJson{{"calculate", name}, {"as", "f"}});
    lines["mark"] = ReportJson{{"type", "line"}, {"strokeWidth", 2}, {"clip", true}};
    lines["encoding"]["color"] = Field("f", "nominal", "fitted");
    // Colour and dash both take the names in curve order as their domain, so the legend lists the
    // curves as given and each gets the same colour and dash pair.
    lines["encoding"]["color"]["scale"]["domain"] = names;
    lines["encoding"]["strokeDash"] = Field("f", "nominal", "fitted");
    lines["encoding"]["strokeDash"]["scale"]["domain"] = std::move(names);
    return lines;
}

} // namespace

// Indices run over the shorter of labels and values. Unless keepOrder is set, they are sorted by
// absolute value, largest first, with non-finite values last and ties in input order. The first
// `max` become bars; the rest become one other bar holding their signed sum, non-finite ones
// counted as zero. When exactly one would be folded it is shown as itself: with max 3, four values
// give four bars, and five give three bars plus other (2 inputs).
ChartBars CapBars(const std::vector<std::string>& labels, const std::vector<double>& values,
                  std::size_t max, const std::string& otherWhat, bool keepOrder) {
    std::vector<std::size_t> order(std::min(labels.size(), values.size()));
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!keepOrder) {
        const auto size = [&](std::size_t i) {
            return std::isfinite(values[i]) ? std::fabs(values[i]) : -1.0;
        };
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t b) { return size(a) > size(b); });
    }
    ChartBars bars;
    double rest = 0.0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (k < max || order.size() == max + 1) {
            bars.fvLabels.push_back(labels[i]);
            bars.fvValues.push_back(values[i]);
        } else {
            ++bars.fNOther;
            rest += std::isfinite(values[i]) ? values[i] : 0.0;
        }
    }
    if (bars.fNOther > 0) {
        bars.fvLabels.push_back("other (" + std::to_string(bars.fNOther) + " " + otherWhat + ")");
        bars.fvValues.push_back(rest);
    }
    return bars;
}

// Bar starts are lower + b × width. The transform adds width, at eight significant digits, to give
// each right edge, so only the starts are stored. The x and y encodings sit on the chart and are
// shared by the layers. The y domain is fixed at 0 to yMax without nice rounding, so the fitted
// lines, which clip, are cut at that height.
ReportJson HistogramDensityChart(const std::string& title, const std::string& xTitle, double lower,
                                 double width, const std::vector<double>& density,
                                 const std::vector<ChartCurve>& curves, double yMax) {
    ReportJson chart = Frame(title, "bars: the data; lines: the best fits", 260);
    std::vector<double> starts;
    for (std::size_t b = 0; b < density.size(); ++b) {
        starts.push_back(lower + static_cast<double>(b) * width);
    }
    // The layers share their axes: bars from x to x2 of height y, curves through (x, y).
    chart["encoding"]["x"] = NoZero(Field("x", "quantitative", xTitle));
    chart["encoding"]["y"] = Field("y", "quantitative", "density");
    chart["encoding"]["y"]["scale"] =
        ReportJson{{"domain", {0.0, RoundSig(yMax, kValueDigits)}}, {"nice", false}};
    ReportJson bars = ColumnLayer(
        {{"x", Numbers(starts, kPositionDigits + 1)}, {"y", Numbers(density, kValueDigits)}});
    bars["transform"].push_back(
        ReportJson{{"calculate", "datum.x + " + FormatSig(width, 8)}, {"as", "x2"}});
    bars["mark"] = ReportJson{
        {"type", "rect"}, {"color", "#c6d4e1"}, {"stroke", "#8da4bd"}, {"strokeWidth", 0.5}};
    bars["encoding"]["x2"] = ReportJson{{"field", "x2"}};
    ReportJson layers = ReportJson::array({std::move(bars)});
    if (!curves.empty()) {
        layers.push_back(CurvesLayer(curves));
    }
    chart["layer"] = std::move(layers);
    return chart;
}

// Values are ordinal, one band each, rounded to twelve digits in both layers, so a fitted point
// lands on the band of its value when the two agree. The fitted curves are flattened into one list
// of (x, y, name) rows, each curve stopping at the shorter of its x and y. They are drawn as lines
// with points, coloured in curve order.
ReportJson CountBarsChart(const std::string& title, const std::string& xTitle,
                          const std::vector<double>& values, const std::vector<double>& shares,
                          const std::vector<ChartCurve>& curves) {
    ReportJson chart = Frame(title, "bars: the data; dots: the best fits", 260);
    ReportJson bars =
        ColumnLayer({{"x", Numbers(values, 12)}, {"y", Numbers(shares, kValueDigits)}});
    bars["mark"] = ReportJson{{"type", "bar"}, {"color", "#c6d4e1"}, {"stroke", "#8da4bd"}};
    bars["encoding"]["x"] = Field("x", "ordinal", xTitle);
    bars["encoding"]["x"]["axis"]["labelAngle"] = 0;
    bars["encoding"]["y"] = Field("y", "quantitative", "share of the rows");
    bars["encoding"]["y"]["axis"]["format"] = ".0%";
    ReportJson layers = ReportJson::array({std::move(bars)});
    std::vector<double> xs, ys;
    std::vector<std::string> names, order;
    for (const ChartCurve& c : curves) {
        order.push_back(c.fName);
        for (std::size_t i = 0; i < c.fvX.size() && i < c.fvY.size(); ++i) {
            xs.push_back(c.fvX[i]);
            ys.push_back(c.fvY[i]);
            names.push_back(c.fName);
        }
    }
    if (!xs.empty()) {
        ReportJson dots = ColumnLayer(
            {{"x", Numbers(xs, 12)}, {"y", Numbers(ys, kValueDigits)}, {"f", Texts(names)}});
        dots["mark"] =
            ReportJson{{"type", "line"}, {"point", ReportJson{{"size", 40}}}, {"strokeWidth", 1}};
        dots["encoding"]["x"] = Field("x", "ordinal", xTitle);
        dots["encoding"]["y"] = Field("y", "quantitative", "share of the rows");
        dots["encoding"]["color"] = Field("f", "nominal", "fitted");
        dots["encoding"]["color"]["scale"]["domain"] = Texts(order);
        layers.push_back(std::move(dots));
    }
    chart["layer"] = std::move(layers);
    return chart;
}

// The diagonal y = x runs from the smallest to the largest finite value of either list. It is
// drawn first so the points lie over it. With no finite value, lo stays above hi and the diagonal
// is left out. Points pair fitted[i] with sample[i].
ReportJson QQChart(const std::string& title, const std::string& subtitle,
                   const std::vector<double>& fitted, const std::vector<double>& sample) {
    ReportJson chart = Frame(title, subtitle, 260);
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const std::vector<double>* v : {&fitted, &sample}) {
        for (double x : *v) {
            if (std::isfinite(x)) {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
        }
    }
    chart["encoding"]["x"] = NoZero(Field("x", "quantitative", "fitted quantile"));
    chart["encoding"]["y"] = NoZero(Field("y", "quantitative", "data quantile"));
    ReportJson layers = ReportJson::array();
    if (lo <= hi) {
        ReportJson diagonal =
            ColumnLayer({{"x", Numbers({lo, hi}, 8)}, {"y", Numbers({lo, hi}, 8)}});
        diagonal["mark"] = ReportJson{
            {"type", "line"}, {"color", "#8c959f"}, {"strokeDash", {4, 4}}, {"strokeWidth", 1}};
        layers.push_back(std::move(diagonal));
    }
    ReportJson points =
        ColumnLayer({{"x", Numbers(fitted, kValueDigits)}, {"y", Numbers(sample, kValueDigits)}});
    points["mark"] =
        ReportJson{{"type", "point"}, {"filled", true}, {"size", 22}, {"color", kMarkColor}};
    layers.push_back(std::move(points));
    chart["layer"] = std::move(layers);
    return chart;
}

// Column o is 1 only for the last bar when CapBars folded some inputs, which colours that other
// bar grey; ten bars give a height of 200 pixels. The y sort lists the labels as given, so the
// bars keep CapBars' order with other last. Data and transform sit on the chart, so the bar layer
// and its value labels share them.
ReportJson BarsChart(const std::string& title, const std::string& subtitle,
                     const std::string& valueTitle, const ChartBars& bars, bool percent) {
    // A height by the number of bars (a "step" height would keep the width from fitting).
    ReportJson chart = Frame(title, subtitle, 20 * static_cast<int>(bars.fvLabels.size()));
    std::vector<double> other;
    for (std::size_t i = 0; i < bars.fvLabels.size(); ++i) {
        other.push_back(bars.fNOther > 0 && i + 1 == bars.fvLabels.size() ? 1.0 : 0.0);
    }
    ReportJson base = ColumnLayer({{"l", Texts(bars.fvLabels)},
                                   {"v", Numbers(bars.fvValues, kValueDigits)},
                                   {"o", Numbers(other, 1)}});
    chart["data"] = base["data"];
    chart["transform"] = base["transform"];
    chart["encoding"]["y"] = Field("l", "nominal", nullptr);
    chart["encoding"]["y"]["sort"] = Texts(bars.fvLabels);
    chart["encoding"]["x"] = Field("v", "quantitative", valueTitle);
    if (percent) {
        chart["encoding"]["x"]["axis"]["format"] = ".0%";
    }
    ReportJson bar;
    bar["mark"] = ReportJson{{"type", "bar"}};
    bar["encoding"]["color"] = ReportJson{
        {"condition", {{"test", "datum.o > 0"}, {"value", "#bab0ac"}}}, {"value", kMarkColor}};
    ReportJson label;
    label["mark"] = ReportJson{{"type", "text"}, {"align", "left"}, {"dx", 3}, {"fontSize", 10}};
    label["encoding"]["text"] =
        ReportJson{{"field", "v"}, {"type", "quantitative"}, {"format", percent ? ".1%" : ".3~g"}};
    chart["layer"] = ReportJson::array({std::move(bar), std::move(label)});
    return chart;
}

// `values` holds the n × n matrix row by row: cell (i, j) is values[i × n + j], and a shorter list
// stops early. Cells are 480 / n pixels in integer division, clamped to 11 to 40: n = 5 gives 40,
// n = 30 gives 16, n = 100 gives 11. The chart is n cells tall. Numbers are written in the cells
// only up to 12 inputs, white where |r| exceeds 0.6, the darker cells at either end of the scale.
ReportJson HeatMapChart(const std::string& title, const std::vector<std::string>& names,
                        const std::vector<double>& values) {
    const std::size_t n = names.size();
    const int step = std::clamp<int>(static_cast<int>(480 / std::max<std::size_t>(n, 1)), 11, 40);
    ReportJson chart = Frame(title, "", step * static_cast<int>(n));
    std::vector<std::string> rows, columns;
    std::vector<double> cells;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n && i * n + j < values.size(); ++j) {
            rows.push_back(names[i]);
            columns.push_back(names[j]);
            cells.push_back(values[i * n + j]);
        }
    }
    ReportJson base =
        ColumnLayer({{"a", Texts(rows)}, {"b", Texts(columns)}, {"r", Numbers(cells, 3)}});
    chart["data"] = base["data"];
    chart["transform"] = base["transform"];
    ReportJson x = Field("b", "nominal", nullptr);
    x["sort"] = Texts(names);
    x["axis"] = ReportJson{{"labelAngle", -45}, {"labelLimit", 120}};
    ReportJson y = Field("a", "nominal", nullptr);
    y["sort"] = Texts(names);
    y["axis"]["labelLimit"] = 120;
    ReportJson rect;
    rect["mark"] = "rect";
    rect["encoding"]["x"] = x;
    rect["encoding"]["y"] = y;
    rect["encoding"]["color"] = Field("r", "quantitative", "correlation");
    rect["encoding"]["color"]["scale"] =
        ReportJson{{"scheme", "redblue"}, {"domain", {-1, 1}}, {"reverse", true}};
    rect["encoding"]["color"]["legend"] = ReportJson{{"orient", "right"}, {"gradientLength", 120}};
    ReportJson layers = ReportJson::array({std::move(rect)});
    if (n <= 12) {
        ReportJson text;
        text["mark"] = ReportJson{{"type", "text"}, {"fontSize", 10}};
        text["encoding"]["x"] = x;
        text["encoding"]["y"] = y;
        text["encoding"]["text"] =
            ReportJson{{"field", "r"}, {"type", "quantitative"}, {"format", ".2f"}};
        text["encoding"]["color"] =
            ReportJson{{"condition", {{"test", "abs(datum.r) > 0.6"}, {"value", "white"}}},
                       {"value", "#1f2328"}};
        layers.push_back(std::move(text));
    }
    chart["layer"] = std::move(layers);
    return chart;
}

// Each input gives two rows, down then up, a missing change becoming NaN and so null. yOffset
// splits the input's band so its down bar sits above its up bar, each side with its own colour.
// The height allows 26 pixels per input, and the bars keep the order of `inputs`.
ReportJson TornadoChart(const std::string& title, const std::string& subtitle,
                        const std::string& xTitle, const std::vector<std::string>& inputs,
                        const std::vector<double>& negative, const std::vector<double>& positive) {
    ReportJson chart = Frame(title, subtitle, 26 * static_cast<int>(inputs.size()));
    const std::string down = "input down";
    const std::string up = "input up";
    std::vector<std::string> names, sides;
    std::vector<double> changes;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        names.insert(names.end(), {inputs[i], inputs[i]});
        sides.insert(sides.end(), {down, up});
        changes.insert(changes.end(), {i < negative.size() ? negative[i] : NAN,
                                       i < positive.size() ? positive[i] : NAN});
    }
    ReportJson base = ColumnLayer(
        {{"i", Texts(names)}, {"s", Texts(sides)}, {"v", Numbers(changes, kValueDigits)}});
    chart["data"] = base["data"];
    chart["transform"] = base["transform"];
    ReportJson bar;
    bar["mark"] = "bar";
    bar["encoding"]["y"] = Field("i", "nominal", nullptr);
    bar["encoding"]["y"]["sort"] = Texts(inputs);
    bar["encoding"]["yOffset"] = ReportJson{{"field", "s"}, {"sort", {down, up}}};
    bar["encoding"]["x"] = Field("v", "quantitative", xTitle);
    bar["encoding"]["color"] = Field("s", "nominal", nullptr);
    bar["encoding"]["color"]["scale"] =
        ReportJson{{"domain", {down, up}}, {"range", {"#4c78a8", "#f58518"}}};
    ReportJson zero;
    // This layer brings its own one-row data with z = 0, so the rule is drawn once, as a vertical
    // line at a change of zero, rather than once per bar row.
    zero["data"]["values"] = ReportJson::array({ReportJson{{"z", 0}}});
    zero["transform"] = ReportJson::array();
    zero["mark"] = ReportJson{{"type", "rule"}, {"color", "#57606a"}};
    zero["encoding"]["x"] = ReportJson{{"field", "z"}, {"type", "quantitative"}};
    chart["layer"] = ReportJson::array({std::move(bar), std::move(zero)});
    return chart;
}

// Rectangles span a to b with height n. With percentiles, three layers follow, each with its own
// copy of the percentile data. They are a translucent band over each interval from lo to hi, a
// rule at each value, and its label, set in the row r.
ReportJson TargetHistogramChart(const std::string& title, const std::string& xTitle,
                                const std::vector<double>& lower, const std::vector<double>& upper,
                                const std::vector<double>& counts,
                                const std::vector<ChartPercentile>& percentiles) {
    ReportJson chart = Frame(title, "shaded: each marked percentile's confidence interval", 260);
    ReportJson bars = ColumnLayer({{"a", Numbers(lower, kPositionDigits + 1)},
                                   {"b", Numbers(upper, kPositionDigits + 1)},
                                   {"n", Numbers(counts, 6)}});
    bars["mark"] = ReportJson{
        {"type", "rect"}, {"color", "#c6d4e1"}, {"stroke", "#8da4bd"}, {"strokeWidth", 0.5}};
    bars["encoding"]["x"] = NoZero(Field("a", "quantitative", xTitle));
    bars["encoding"]["x2"] = ReportJson{{"field", "b"}};
    bars["encoding"]["y"] = Field("n", "quantitative", "cases");
    ReportJson layers = ReportJson::array({std::move(bars)});
    if (!percentiles.empty()) {
        ReportJson band = PercentileLayer(percentiles);
        band["mark"] = ReportJson{{"type", "rect"}, {"color", kMarkerColor}, {"opacity", 0.18}};
        band["encoding"]["x"] = Field("lo", "quantitative", xTitle);
        band["encoding"]["x2"] = ReportJson{{"field", "hi"}};
        ReportJson rule = PercentileLayer(percentiles);
        rule["mark"] = ReportJson{{"type", "rule"}, {"color", kMarkerColor}, {"strokeWidth", 1.5}};
        rule["encoding"]["x"] = Field("v", "quantitative", xTitle);
        ReportJson text = PercentileLayer(percentiles);
        text["mark"] = ReportJson{{"type", "text"},    {"color", "#a40e26"}, {"fontSize", 10},
                                  {"baseline", "top"}, {"align", "left"},    {"dx", 2}};
        text["encoding"]["x"] = Field("v", "quantitative", xTitle);
        // Pixels from the top: the scale of null takes the values as they are.
        text["encoding"]["y"] =
            ReportJson{{"field", "r"}, {"type", "quantitative"}, {"scale", nullptr}};
        text["encoding"]["text"] = ReportJson{{"field", "p"}};
        layers.insert(layers.end(), {std::move(band), std::move(rule), std::move(text)});
    }
    chart["layer"] = std::move(layers);
    return chart;
}

// The y axis is fixed at 0 to 1. Each percentile is drawn at its share s: its interval as a
// horizontal rule from lo to hi, its value as a point, and its label up and to the left of the
// point. Shares keep five significant digits.
ReportJson SCurveChart(const std::string& title, const std::string& xTitle,
                       const std::vector<double>& x, const std::vector<double>& share,
                       const std::vector<ChartPercentile>& percentiles) {
    ReportJson chart = Frame(title, "bars: each marked percentile's confidence interval", 260);
    ReportJson y = Field("s", "quantitative", "share of cases at or below");
    y["axis"]["format"] = ".0%";
    y["scale"]["domain"] = {0, 1};
    ReportJson line = ColumnLayer(
        {{"x", Numbers(x, kPositionDigits + 1)}, {"s", Numbers(share, kValueDigits + 1)}});
    line["mark"] = ReportJson{{"type", "line"}, {"color", kMarkColor}, {"strokeWidth", 2}};
    line["encoding"]["x"] = NoZero(Field("x", "quantitative", xTitle));
    line["encoding"]["y"] = y;
    ReportJson layers = ReportJson::array({std::move(line)});
    if (!percentiles.empty()) {
        ReportJson interval = PercentileLayer(percentiles);
        interval["mark"] = ReportJson{
            {"type", "rule"}, {"color", kMarkerColor}, {"strokeWidth", 3}, {"opacity", 0.6}};
        interval["encoding"]["x"] = Field("lo", "quantitative", xTitle);
        interval["encoding"]["x2"] = ReportJson{{"field", "hi"}};
        interval["encoding"]["y"] = y;
        ReportJson point = PercentileLayer(percentiles);
        point["mark"] =
            ReportJson{{"type", "point"}, {"filled", true}, {"color", kMarkerColor}, {"size", 36}};
        point["encoding"]["x"] = Field("v", "quantitative", xTitle);
        point["encoding"]["y"] = y;
        ReportJson text = PercentileLayer(percentiles);
        text["mark"] = ReportJson{{"type", "text"}, {"align", "right"}, {"dx", -6},
                                  {"dy", -6},       {"fontSize", 10},   {"color", "#a40e26"}};
        text["encoding"]["x"] = Field("v", "quantitative", xTitle);
        text["encoding"]["y"] = y;
        text["encoding"]["text"] = ReportJson{{"field", "p"}};
        layers.insert(layers.end(), {std::move(interval), std::move(point), std::move(text)});
    }
    chart["layer"] = std::move(layers);
    return chart;
}

// One circle per cell, with x and y at four significant digits and its area scaled from 6 to 220
// by the count n. Half opacity lets overlapping circles show, and the size legend is dropped.
ReportJson ScatterChart(const std::string& title, const std::string& xTitle,
                        const std::string& yTitle, const std::vector<double>& x,
                        const std::vector<double>& y, const std::vector<double>& count) {
    ReportJson chart =
        Frame(title, "a circle per cell of cases, its size the number of cases", 240);
    ReportJson base = ColumnLayer({{"x", Numbers(x, kValueDigits)},
                                   {"y", Numbers(y, kValueDigits)},
                                   {"n", Numbers(count, 6)}});
    chart["data"] = base["data"];
    chart["transform"] = base["transform"];
    chart["mark"] = ReportJson{{"type", "circle"}, {"opacity", 0.5}, {"color", kMarkColor}};
    chart["encoding"]["x"] = NoZero(Field("x", "quantitative", xTitle));
    chart["encoding"]["y"] = NoZero(Field("y", "quantitative", yTitle));
    chart["encoding"]["size"] = Field("n", "quantitative", "cases");
    chart["encoding"]["size"]["scale"]["range"] = {6, 220};
    chart["encoding"]["size"]["legend"] = nullptr;
    return chart;
}

} // namespace MCHost
