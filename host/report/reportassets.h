// The files a report page inlines, embedded into the program when it is built (host/
// CMakeLists.txt turns them into a generated source with host/report/embedassets.cmake), so
// that the `mcsim` binary alone writes a complete report: vega, vega-lite and vega-embed as
// their minified builds (third_party/vega, versions and licences in its README.md), the page's
// own script (report.js) and style sheet (report.css).
#pragma once

#include <string_view>

namespace MCHost::ReportAssets {

std::string_view Vega();      //!< vega.min.js of third_party/vega
std::string_view VegaLite();  //!< vega-lite.min.js of third_party/vega
std::string_view VegaEmbed(); //!< vega-embed.min.js of third_party/vega
std::string_view Script();    //!< host/report/report.js
std::string_view Style();     //!< host/report/report.css

} // namespace MCHost::ReportAssets
