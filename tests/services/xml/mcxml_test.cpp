// The XML layer: elements and texts (navigation by any name, insertion, namespaces kept
// through writer and parser, UTF-8 <-> UTF-16 conversion of non-ASCII and bad text);
// attributes as text and numbers (doubles written as xsd:double come back bit for bit, counts
// read as ints, bad texts refused with `out` kept); the parser on good, malformed and hostile
// text (a refusal gives false, a null document and a reason, without crashing or reading
// anything but the given text).
#include "mccommon/mcmv.h"
#include "mctolerance.h"
#include "mcxml/mcxml.h"

#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMText.hpp>
#include <xercesc/util/XMLDouble.hpp>

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using namespace MCXML_800;
using MCCommon_800::MCMV;
using xercesc::DOMElement;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Names = std::vector<std::string>;

// Names of the child elements of `parent` in order, walked with the any-name lookups.
Names ChildNames(const xercesc::DOMNode* parent) {
    Names names;
    for (const DOMElement* e = GetFirstChildElmt(parent); e != nullptr; e = GetNextSiblingElmt(e)) {
        names.push_back(ToUTF8(e->getTagName()));
    }
    return names;
}

std::string Serialized(const xercesc::DOMDocument* doc) {
    std::string text;
    EXPECT_TRUE(SerializeToUTF8(doc, text));
    return text;
}

// The root element of `doc` after writing it and reading it back with `reader`.
const DOMElement* Reparsed(const xercesc::DOMDocument* doc, MCXMLReadWrite& reader) {
    EXPECT_TRUE(reader.ParseToDOM(Serialized(doc))) << reader.GetErrorMessage();
    return reader.GetDocument() ? reader.GetDocument()->getDocumentElement() : nullptr;
}

class XmlTree : public ::testing::Test {
protected:
    // Root holding A(id 1), B, A(id 3), a text node, a comment, C.
    void SetUp() override {
        ASSERT_NE(fpDoc, nullptr);
        int id = 0;
        for (const char* name : {"A", "B", "A"}) {
            DOMElement* e = CreateElement(fpDoc.get(), name);
            ASSERT_TRUE(SetAttribute(e, "id", ++id));
            ASSERT_TRUE(InsertElement(Root(), e));
        }
        Root()->appendChild(fpDoc->createTextNode(u"text between"));
        Root()->appendChild(fpDoc->createComment(u"a comment"));
        ASSERT_TRUE(InsertElement(Root(), CreateElement(fpDoc.get(), "C")));
    }
    DOMElement* Root() const { return fpDoc->getDocumentElement(); }

    DOMDocumentPtr fpDoc = CreateDocument("", "Root");
};

TEST_F(XmlTree, FindsElementsByNameAndByAnyName) {
    EXPECT_EQ(ChildNames(Root()), (Names{"A", "B", "A", "C"}));
    const DOMElement* a2 = GetNextSiblingElmt(GetFirstChildElmt(Root(), "A"), "A");
    ASSERT_NE(a2, nullptr);
    int id = 0;
    EXPECT_EQ(GetIntAttribute(a2, "id", 0, id), kAttributeRead);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(GetNextSiblingElmt(a2, "A"), nullptr);
    // The text and comment nodes between the second A and C are skipped.
    EXPECT_EQ(GetNextSiblingElmt(a2), GetFirstChildElmt(Root(), "C"));
    EXPECT_EQ(GetFirstChildElmt(Root(), "a"), nullptr); // names are case-sensitive
    EXPECT_EQ(GetFirstChildElmt(Root(), std::string("A\0B", 3)), nullptr);
    EXPECT_EQ(GetFirstChildElmt(GetFirstChildElmt(Root(), "C")), nullptr);
    EXPECT_EQ(GetFirstChildElmt(nullptr, "A"), nullptr);
    EXPECT_EQ(GetNextSiblingElmt(nullptr), nullptr);
    EXPECT_EQ(GetNextSiblingElmt(Root()), nullptr);
    EXPECT_EQ(GetFirstChildElmt(fpDoc.get(), "Root"), Root());
}

TEST_F(XmlTree, InsertsBeforeAGivenChildAndRefusalsLeaveTheTree) {
    DOMElement* b = GetFirstChildElmt(Root(), "B");
    ASSERT_TRUE(InsertElement(Root(), CreateElement(fpDoc.get(), "N"), b));
    DOMElement* loose = CreateElement(fpDoc.get(), "L");
    EXPECT_FALSE(InsertElement(Root(), loose, CreateElement(fpDoc.get(), "X"))); // not a child
    DOMDocumentPtr other = CreateDocument("", "Other");
    EXPECT_FALSE(InsertElement(Root(), CreateElement(other.get(), "Foreign")));
    EXPECT_FALSE(InsertElement(b, Root())); // an element into its own descendant
    EXPECT_FALSE(InsertElement(nullptr, loose));
    EXPECT_FALSE(InsertElement(Root(), nullptr));
    EXPECT_EQ(ChildNames(Root()), (Names{"A", "N", "B", "A", "C"}));
}

TEST(XmlElement, InvalidNamesGiveNoElement) {
    DOMDocumentPtr doc = CreateDocument("", "R");
    for (const std::string& name : {std::string("1x"), std::string("a\0b", 3)}) {
        EXPECT_EQ(CreateElement(doc.get(), name), nullptr) << name;
    }
    EXPECT_EQ(CreateElement(nullptr, "x"), nullptr);
    EXPECT_EQ(CreateElement(doc.get(), static_cast<const XMLCh*>(nullptr)), nullptr);
    EXPECT_EQ(CreateDocument("", "not a name"), nullptr);
}

// Children made with CreateElement stay in their root's namespace through writing and reading (a
// child left out would be written with xmlns=""). A root without a namespace that declares one
// through xmlns attributes has them written as set, and its children land in that namespace.
TEST(XmlNamespace, ChildrenKeepTheRootsOrDeclaredNamespace) {
    const std::string space = "http://example.org/mcsim/test";
    DOMDocumentPtr doc = CreateDocument(space, "Plan");
    DOMElement* child = CreateElement(doc.get(), "Section");
    ASSERT_TRUE(InsertElement(doc->getDocumentElement(), child));
    ASSERT_TRUE(InsertElement(child, CreateElement(doc.get(), "Item")));
    EXPECT_EQ(Serialized(doc.get()).find("xmlns=\"\""), std::string::npos);
    MCXMLReadWrite reader;
    const DOMElement* item =
        GetFirstChildElmt(GetFirstChildElmt(Reparsed(doc.get(), reader), "Section"), "Item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ToUTF8(item->getNamespaceURI()), space);

    const std::string plan = "http://example.org/mcsim/plan";
    doc = CreateDocument("", "Plan");
    DOMElement* root = doc->getDocumentElement();
    ASSERT_TRUE(SetAttribute(root, "xmlns", plan));
    ASSERT_TRUE(SetAttribute(root, "xmlns:xsi", "http://www.w3.org/2001/XMLSchema-instance"));
    ASSERT_TRUE(SetAttribute(root, "xsi:schemaLocation", plan + " plan.xsd"));
    ASSERT_TRUE(InsertElement(root, CreateElement(doc.get(), "Header")));
    const DOMElement* readRoot = Reparsed(doc.get(), reader);
    const DOMElement* header = GetFirstChildElmt(readRoot, "Header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(ToUTF8(header->getNamespaceURI()), plan);
    std::string location;
    ASSERT_TRUE(GetAttribute(readRoot, "xsi:schemaLocation", location));
    EXPECT_EQ(location, plan + " plan.xsd");

    // Prefixed elements are found by their local name too.
    ASSERT_TRUE(reader.ParseToDOM("<p:Plan xmlns:p='urn:p'><x/><p:Target name='t'/></p:Plan>"));
    const DOMElement* prefixed = reader.GetDocument()->getDocumentElement();
    EXPECT_NE(GetFirstChildElmt(prefixed, "Target"), nullptr);
    EXPECT_EQ(GetFirstChildElmt(prefixed, "Target"), GetFirstChildElmt(prefixed, "p:Target"));
}

// Pretty-print off: no indentation or line break is added between elements.
TEST(XmlSerializer, WritesUTF8WithoutAddedLayout) {
    DOMDocumentPtr doc = CreateDocument("", "R");
    DOMElement* a = CreateElement(doc.get(), "A");
    ASSERT_TRUE(InsertElement(doc->getDocumentElement(), a));
    ASSERT_TRUE(InsertElement(a, CreateElement(doc.get(), "B")));
    const std::string text = Serialized(doc.get());
    EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text;
    EXPECT_NE(text.find("encoding=\"UTF-8\""), std::string::npos) << text;
    EXPECT_NE(text.find("<R><A><B/></A></R>"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    std::string untouched = "keep";
    EXPECT_FALSE(SerializeToUTF8(nullptr, untouched));
    EXPECT_EQ(untouched, "keep");
}

TEST(XmlText, NonAsciiNamesAndValuesRoundTrip) {
    const std::string elementName = "Größe_数据";
    const std::string attributeName = "café";
    const std::string value = "naïve – 😀 € Ωμέγα 𝄞";
    DOMDocumentPtr doc = CreateDocument("", "Wurzel");
    DOMElement* e = CreateElement(doc.get(), elementName);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(SetAttribute(e, attributeName, value));
    e->appendChild(doc->createTextNode(ToUTF16(value).c_str()));
    ASSERT_TRUE(InsertElement(doc->getDocumentElement(), e));
    // The writer emits the characters as UTF-8, not as character references.
    EXPECT_NE(Serialized(doc.get()).find(value), std::string::npos);
    MCXMLReadWrite reader;
    const DOMElement* back = GetFirstChildElmt(Reparsed(doc.get(), reader), elementName);
    ASSERT_NE(back, nullptr);
    std::string backValue;
    ASSERT_TRUE(GetAttribute(back, attributeName, backValue));
    EXPECT_EQ(backValue, value);
    EXPECT_EQ(ToUTF8(back->getTextContent()), value);
}

TEST(XmlText, ConversionsOfKnownAndMalformedText) {
    const XMLCh kBad = 0xFFFD; // each bad unit becomes U+FFFD and the text after it is kept
    const std::pair<std::string, UTF16String> kPairs[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xE2\x82\xAC", {0x20AC}},             // EURO SIGN, three bytes
        {"\xF0\x9F\x98\x80", {0xD83D, 0xDE00}}, // U+1F600, a surrogate pair
        {"\xC3\xA9t\xC3\xA9", {0x00E9, u't', 0x00E9}},
    };
    for (const auto& [utf8, utf16] : kPairs) {
        EXPECT_EQ(ToUTF16(utf8), utf16) << utf8;
        EXPECT_EQ(ToUTF8(utf16), utf8) << utf8;
        EXPECT_EQ(ToUTF8(utf16.c_str()), utf8) << utf8;
    }
    EXPECT_EQ(ToUTF8(static_cast<const XMLCh*>(nullptr)), "");
    EXPECT_EQ(ToUTF16(static_cast<const char*>(nullptr)), UTF16String());
    EXPECT_EQ(ToUTF16(std::string("a\xC3")), (UTF16String{u'a', kBad}));
    EXPECT_EQ(ToUTF16(std::string("\xC3(x")), (UTF16String{kBad, u'(', u'x'}));
    EXPECT_EQ(ToUTF16(std::string("\xFF\xFE")), (UTF16String{kBad, kBad}));
    // An overlong form of '/' and a surrogate encoded in UTF-8 are not valid UTF-8.
    EXPECT_EQ(ToUTF16(std::string("\xC0\xAF")).find(u'/'), UTF16String::npos);
    EXPECT_EQ(ToUTF16(std::string("\xED\xA0\x80")).front(), kBad);
    EXPECT_EQ(ToUTF8(UTF16String{u'x', 0xD800, u'y'}), "x\xEF\xBF\xBDy");
}

// Doubles from random bit patterns (every exponent, subnormals, both zeros; no NaN), plus the
// plain-integer form and its edge at 2^53.
std::vector<double> RandomDoubles(std::size_t n, std::uint64_t seed) {
    std::mt19937_64 gen(seed);
    // clang-format off
    std::vector<double> values{0.0, -0.0, 1.0, -3.0, 95.0, 9007199254740991.0, 9007199254740992.0,
                               0.1, DBL_MIN, DBL_TRUE_MIN, DBL_MAX, -DBL_MAX, kInf, -kInf};
    // clang-format on
    while (values.size() < n) {
        const std::uint64_t bits = gen();
        double x;
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isnan(x)) {
            values.push_back(x);
        }
    }
    return values;
}

// The plan reader parses numbers as Xerces-C's xsd:double, so every number text must be such a
// literal of the same value (Xerces-C flushes subnormals to zero: those need only be accepted).
void ExpectXsdDouble(const XMLCh* text, double x) {
    try {
        const xercesc::XMLDouble number(text);
        if (std::isinf(x)) {
            EXPECT_EQ(number.getType(), x > 0 ? xercesc::XMLAbstractDoubleFloat::PosINF
                                              : xercesc::XMLAbstractDoubleFloat::NegINF);
        } else if (std::fabs(x) >= DBL_MIN) {
            EXPECT_EQ(number.getValue(), x) << ToUTF8(text);
        }
    } catch (const xercesc::XMLException&) {
        ADD_FAILURE() << "not an xsd:double: " << ToUTF8(text);
    }
}

TEST(XmlNumbers, DoublesAreXsdDoublesAndSurviveSerialiseAndParse) {
    const std::vector<double> values = RandomDoubles(5000, 777);
    DOMDocumentPtr doc = CreateDocument("urn:mcsim:test", "Numbers");
    ASSERT_NE(doc, nullptr);
    for (double x : values) {
        DOMElement* e = CreateElement(doc.get(), "V");
        ASSERT_TRUE(SetAttribute(e, "value", x));
        ExpectXsdDouble(GetAttribute(e, "value"), x);
        ASSERT_TRUE(InsertElement(doc->getDocumentElement(), e));
    }
    MCXMLReadWrite reader;
    std::size_t i = 0;
    for (const DOMElement* e = GetFirstChildElmt(Reparsed(doc.get(), reader), "V"); e != nullptr;
         e = GetNextSiblingElmt(e, "V"), ++i) {
        ASSERT_LT(i, values.size());
        double back = 0.0;
        ASSERT_EQ(GetDoubleAttribute(e, "value", back), kAttributeRead);
        ASSERT_EQ(std::memcmp(&back, &values[i], sizeof back), 0) << ToUTF8(GetAttribute(e, "value"));
    }
    EXPECT_EQ(i, values.size());
}

// Special values are xsd words; absent is not empty. "." (how documents write a missing number)
// and any NaN read as missing; the rest is ParseDouble's, whose refusals keep `out`.
TEST_F(XmlTree, SpecialValuesAbsenceAndNumberTexts) {
    ASSERT_TRUE(SetAttribute(Root(), "m", MCMV::Missing()));
    EXPECT_EQ(ToUTF8(GetAttribute(Root(), "m")), "NaN");
    ASSERT_TRUE(SetAttribute(Root(), "inf", -kInf));
    EXPECT_EQ(ToUTF8(GetAttribute(Root(), "inf")), "-INF");
    ASSERT_TRUE(SetAttribute(Root(), "empty", ""));
    EXPECT_NE(GetAttribute(Root(), "empty"), nullptr);
    EXPECT_EQ(GetAttribute(Root(), "none"), nullptr);
    EXPECT_EQ(GetAttribute(nullptr, "none"), nullptr);
    EXPECT_EQ(GetAttribute(Root(), static_cast<const XMLCh*>(nullptr)), nullptr);
    double x = 2.0;
    int n = 3;
    EXPECT_EQ(GetDoubleAttribute(Root(), "none", x), kAttributeAbsent);
    EXPECT_EQ(GetDoubleAttribute(nullptr, "none", x), kAttributeAbsent);
    EXPECT_EQ(GetIntAttribute(Root(), "none", 0, n), kAttributeAbsent);
    EXPECT_TRUE(x == 2.0 && n == 3);

    // clang-format off
    const std::tuple<const char*, int, double> kTexts[] = {
        {".", kAttributeRead, kNaN}, {" . ", kAttributeRead, kNaN}, {"NaN", kAttributeRead, kNaN},
        {"-INF", kAttributeRead, -kInf}, {" 2.5 ", kAttributeRead, 2.5},
        {"", kAttributeNotNumber, 6.5}, {"..", kAttributeNotNumber, 6.5},
        {". 5", kAttributeNotNumber, 6.5}, {".5.", kAttributeNotNumber, 6.5},
        {"1.5x", kAttributeNotNumber, 6.5}};
    // clang-format on
    for (const auto& [text, status, value] : kTexts) {
        ASSERT_TRUE(SetAttribute(Root(), "x", text));
        double out = 6.5;
        EXPECT_EQ(GetDoubleAttribute(Root(), "x", out), status) << '"' << text << '"';
        EXPECT_TRUE(mctest::Near(out, value, 0.0)) << '"' << text << '"';
    }
}

// Counts: blanks around, exponent and integral decimal forms, the int range, bases 2 to 36; refused
// out of range, fractional (even by an ulp), missing, infinite, not one number, a bad base.
TEST_F(XmlTree, IntTextsAreReadOrRefused) {
    // clang-format off
    const struct {
        const char* fText;
        int fBase;
        bool fbOk;
        int fValue; //!< expected when read
    } cases[] = {
        {" 12\t", 0, true, 12}, {"1e2", 0, true, 100}, {"7.0", 0, true, 7},
        {"2147483647", 0, true, INT_MAX}, {"-2147483648", 0, true, INT_MIN},
        {"ff", 16, true, 255}, {"-101", 2, true, -5}, {"2147483648", 0, false, 0},
        {"-2147483649", 0, false, 0}, {"1e300", 0, false, 0}, {"2.5", 0, false, 0},
        {"1.0000000000000002", 0, false, 0}, {"NaN", 0, false, 0}, {".", 0, false, 0},
        {"-INF", 0, false, 0}, {"0x10", 0, false, 0}, {"1 2", 0, false, 0}, {"", 0, false, 0},
        {"80000000", 16, false, 0}, {"12", 2, false, 0}, {"1", 1, false, 0}, {"1", 37, false, 0}};
    // clang-format on
    for (const auto& c : cases) {
        ASSERT_TRUE(SetAttribute(Root(), "n", c.fText));
        int out = -77;
        EXPECT_EQ(GetIntAttribute(Root(), "n", c.fBase, out),
                  c.fbOk ? kAttributeRead : kAttributeNotNumber)
            << '"' << c.fText << "\" base " << c.fBase;
        EXPECT_EQ(out, c.fbOk ? c.fValue : -77) << c.fText;
    }
}

// Controls other than tab, LF and CR, and U+FFFE / U+FFFF, are not XML 1.0 characters: a
// document holding them could not be read.
TEST_F(XmlTree, UnwritableTextsAndNamesAreRefused) {
    for (const std::string& text : {std::string("a\x01z"), std::string("nul\0in", 6),
                                    std::string("\xEF\xBF\xBE"), std::string("\xEF\xBF\xBF")}) {
        EXPECT_FALSE(SetAttribute(Root(), "t", text));
        EXPECT_EQ(GetAttribute(Root(), "t"), nullptr);
    }
    const XMLCh loneHigh[] = {u'a', 0xD800, u'b', 0}, loneLow[] = {u'a', 0xDC00, 0};
    const XMLCh pair[] = {0xD834, 0xDD1E, 0}; // U+1D11E, a valid pair
    EXPECT_FALSE(SetAttribute(Root(), u"t", loneHigh) || SetAttribute(Root(), u"t", loneLow));
    EXPECT_TRUE(SetAttribute(Root(), u"t", pair));

    for (const std::string& name : {std::string("1abc"), std::string("ok\0no", 5)}) {
        EXPECT_FALSE(SetAttribute(Root(), name, "v") || SetAttribute(Root(), name, 1.0)) << name;
    }
    EXPECT_FALSE(SetAttribute(nullptr, "t", "v") || SetAttribute(nullptr, "t", 1.0) ||
                 SetAttribute(Root(), u"t", static_cast<const XMLCh*>(nullptr)));
}

// A raw tab or line break in an attribute would be read back as a space: the writer escapes.
TEST_F(XmlTree, BlanksAndMarkupSurviveTheRoundTrip) {
    const std::string value = "tab\there\nline\r\nfeed <&> \"quoted\" 'single'  two  spaces ";
    ASSERT_TRUE(SetAttribute(Root(), "v", value));
    MCXMLReadWrite reader;
    std::string back;
    ASSERT_TRUE(GetAttribute(Reparsed(fpDoc.get(), reader), "v", back));
    EXPECT_EQ(back, value);
}

// Text nested `depth` elements deep.
std::string Nested(int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        open += "<e>";
        close += "</e>";
    }
    return open + close;
}

void ExpectRefused(MCXMLReadWrite& reader, const std::string& text) {
    EXPECT_FALSE(reader.ParseToDOM(text));
    EXPECT_EQ(reader.GetDocument(), nullptr);
    EXPECT_FALSE(reader.GetErrorMessage().empty());
}

// One row per way of failing: nothing to read, a well-formedness error, bytes after an embedded
// NUL, bad UTF-8, an unknown encoding, an unbound prefix, an undeclared entity, any document
// type declaration (which also shuts out entity bombs and external DTDs), the depth cap.
TEST(XmlParse, HostileDocumentsAreRefused) {
    const std::string documents[] = {"",
                                     "<a><b></a>",
                                     std::string("<a>\0</a>", 8),
                                     "<a>\xFF\xFE</a>",
                                     "<?xml version='1.0' encoding='no-such'?><a/>",
                                     "<p:a/>",
                                     "<a>&foo;</a>",
                                     "<!DOCTYPE a><a/>",
                                     Nested(MCXMLReadWrite::kMaxElementDepth + 1)};
    for (const std::string& text : documents) {
        SCOPED_TRACE(text.substr(0, 60));
        MCXMLReadWrite reader;
        // A good document first, so that the refusal must also drop it.
        ASSERT_TRUE(reader.ParseToDOM("<ok/>"));
        ExpectRefused(reader, text);
    }
}

// A scratch file holding a marker text, removed at the end of the test.
struct ScratchFile {
    ScratchFile(const std::string& name, const std::string& content)
        : fPath(::testing::TempDir() + name) {
        std::ofstream(fPath) << content;
    }
    ~ScratchFile() { std::remove(fPath.c_str()); }
    std::string Url() const { return "file://" + fPath; }
    std::string fPath;
};

// An external entity never brings a local file into the document or the error text; schema
// locations and XInclude elements are plain attributes and elements: a schema that does not even
// parse is never loaded, and the included file's text never appears.
TEST(XmlParse, ExternalEntitiesSchemasAndIncludesAreNotFollowed) {
    const std::string marker = "SECRET-7f3a9c";
    ScratchFile secret("mcxml_secret.txt", marker);
    MCXMLReadWrite refusing;
    ExpectRefused(refusing, "<!DOCTYPE r [<!ENTITY x SYSTEM \"" + secret.Url() + "\">]><r>&x;</r>");
    EXPECT_EQ(refusing.GetErrorMessage().find(marker), std::string::npos);
    ScratchFile badSchema("mcxml_bad.xsd", "this is not a schema");
    ScratchFile included("mcxml_included.txt", "INCLUDED-51e0");
    const std::string text = "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
                             " xmlns:xi='http://www.w3.org/2001/XInclude'"
                             " xsi:noNamespaceSchemaLocation='" +
                             badSchema.Url() + "'><xi:include href='" + included.Url() +
                             "' parse='text'/><n v='unchecked'/></r>";
    MCXMLReadWrite reader;
    ASSERT_TRUE(reader.ParseToDOM(text)) << reader.GetErrorMessage();
    const DOMElement* root = reader.GetDocument()->getDocumentElement();
    EXPECT_NE(GetFirstChildElmt(root, "xi:include"), nullptr);
    EXPECT_EQ(ToUTF8(root->getTextContent()).find("INCLUDED-51e0"), std::string::npos);
}

// Many closed siblings do not add up to depth; a huge attribute value is read whole.
TEST(XmlParse, DepthCapCountsOpenElementsOnlyAndSizeIsNotCapped) {
    MCXMLReadWrite reader;
    EXPECT_TRUE(reader.ParseToDOM(Nested(MCXMLReadWrite::kMaxElementDepth)))
        << reader.GetErrorMessage();
    std::string wide = "<r>";
    for (int i = 0; i < 5000; ++i) {
        wide += (i % 2 == 0) ? "<e/>" : "<e><f/></e>";
    }
    EXPECT_TRUE(reader.ParseToDOM(wide + "</r>")) << reader.GetErrorMessage();
    const std::string value(8 << 20, 'v');
    ASSERT_TRUE(reader.ParseToDOM("<r big='" + value + "'/>")) << reader.GetErrorMessage();
    std::string back;
    ASSERT_TRUE(GetAttribute(reader.GetDocument()->getDocumentElement(), "big", back));
    EXPECT_EQ(back.size(), value.size());
}

TEST(XmlParse, ReadsStreamsAndRefusesBadOnes) {
    std::istringstream good("<?xml version='1.0' encoding='UTF-8'?>\n<r><c n='5'/></r>");
    MCXMLReadWrite reader;
    ASSERT_TRUE(reader.ParseToDOM(good)) << reader.GetErrorMessage();
    EXPECT_NE(GetFirstChildElmt(reader.GetDocument()->getDocumentElement(), "c"), nullptr);
    std::ifstream missing(::testing::TempDir() + "mcxml_no_such_file.xml");
    std::istringstream truncated("<r><c>");
    for (std::istream* bad : std::initializer_list<std::istream*>{&missing, &truncated}) {
        ASSERT_TRUE(reader.ParseToDOM("<ok/>"));
        EXPECT_FALSE(reader.ParseToDOM(*bad));
        EXPECT_EQ(reader.GetDocument(), nullptr);
    }
}

// Readers and writers on several threads at once, the first of them also starting Xerces-C.
TEST(XmlParse, ParsesAndWritesOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i) {
                DOMDocumentPtr doc = CreateDocument("", "R");
                DOMElement* e = CreateElement(doc.get(), "V");
                const double x = t + i / 7.0;
                EXPECT_TRUE(SetAttribute(e, "x", x) && InsertElement(doc->getDocumentElement(), e));
                MCXMLReadWrite reader;
                double back = 0.0;
                EXPECT_EQ(
                    GetDoubleAttribute(GetFirstChildElmt(Reparsed(doc.get(), reader)), "x", back),
                    kAttributeRead);
                EXPECT_EQ(back, x);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
}

} // namespace
