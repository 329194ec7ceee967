// The XML layer: elements and texts (navigation by any name, insertion, namespaces kept
// through writer and parser, UTF-8 <-> UTF-16 conversion of non-ASCII and bad text);
// attributes as text and numbers (counts read as ints, bad texts refused with `out` kept); the
// parser on good, malformed and hostile text (a refusal gives false, a null document and a
// reason, without crashing or reading anything but the given text).
#include "mccommon/mcmv.h"
#include "mctolerance.h"
#include "mcxml/mcxml.h"

#include <xercesc/dom/DOMComment.hpp>
#include <xercesc/dom/DOMText.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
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
    EXPECT_EQ(GetFirstChildElmt(nullptr, "A"), nullptr);
    EXPECT_EQ(GetNextSiblingElmt(nullptr), nullptr);
    EXPECT_EQ(GetFirstChildElmt(fpDoc.get(), "Root"), Root());
}

TEST_F(XmlTree, InsertsBeforeAGivenChildAndRefusalsLeaveTheTree) {
    DOMElement* b = GetFirstChildElmt(Root(), "B");
    ASSERT_TRUE(InsertElement(Root(), CreateElement(fpDoc.get(), "N"), b));
    // The DOM's refusals (here: a before that is not a child, an element into its own
    // descendant) are caught alike; then the null arguments.
    DOMElement* loose = CreateElement(fpDoc.get(), "L");
    EXPECT_FALSE(InsertElement(Root(), loose, CreateElement(fpDoc.get(), "X")));
    EXPECT_FALSE(InsertElement(b, Root()));
    EXPECT_FALSE(InsertElement(nullptr, loose) || InsertElement(Root(), nullptr));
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

// A root without a namespace that declares one through an xmlns attribute (as the plan writer
// does) has it written as set, and its children land in that namespace (not xmlns="").
TEST(XmlNamespace, ChildrenLandInTheDeclaredNamespace) {
    MCXMLReadWrite reader;
    const std::string plan = "http://example.org/mcsim/plan";
    DOMDocumentPtr doc = CreateDocument("", "Plan");
    DOMElement* root = doc->getDocumentElement();
    ASSERT_TRUE(SetAttribute(root, "xmlns", plan));
    ASSERT_TRUE(InsertElement(root, CreateElement(doc.get(), "Header")));
    const DOMElement* header = GetFirstChildElmt(Reparsed(doc.get(), reader), "Header");
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(ToUTF8(header->getNamespaceURI()), plan);

    // Prefixed elements are found by their local name too.
    ASSERT_TRUE(reader.ParseToDOM("<p:Plan xmlns:p='urn:p'><x/><p:Target name='t'/></p:Plan>"));
    const DOMElement* prefixed = reader.GetDocument()->getDocumentElement();
    EXPECT_NE(GetFirstChildElmt(prefixed, "Target"), nullptr);
    EXPECT_EQ(GetFirstChildElmt(prefixed, "Target"), GetFirstChildElmt(prefixed, "p:Target"));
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

TEST(XmlText, MalformedTextAndNoDocument) {
    // Well-formed text is the codec's (and round-trips in NonAsciiNamesAndValuesRoundTrip);
    // here each bad unit becomes U+FFFD and the text after it is kept.
    const XMLCh kBad = 0xFFFD;
    EXPECT_EQ(ToUTF8(static_cast<const XMLCh*>(nullptr)), "");
    EXPECT_EQ(ToUTF16(static_cast<const char*>(nullptr)), UTF16String());
    EXPECT_EQ(ToUTF16(std::string("a\xC3")), (UTF16String{u'a', kBad}));
    EXPECT_EQ(ToUTF16(std::string("\xC3(x")), (UTF16String{kBad, u'(', u'x'}));
    EXPECT_EQ(ToUTF16(std::string("\xFF\xFE")), (UTF16String{kBad, kBad}));
    EXPECT_EQ(ToUTF8(UTF16String{u'x', 0xD800, u'y'}), "x\xEF\xBF\xBDy");
    std::string untouched = "keep";
    EXPECT_FALSE(SerializeToUTF8(nullptr, untouched));
    EXPECT_EQ(untouched, "keep");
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
// type declaration (which also shuts out entity bombs, external entities and DTDs), the depth
// cap.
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

// Schema locations and XInclude elements stay plain attributes and elements: a schema that
// does not even parse is never loaded, and the included file's text never appears.
TEST(XmlParse, SchemasAndIncludesAreNotFollowed) {
    const std::string schema = ::testing::TempDir() + "mcxml_bad.xsd";
    const std::string included = ::testing::TempDir() + "mcxml_included.txt";
    std::ofstream(schema) << "this is not a schema";
    std::ofstream(included) << "INCLUDED-51e0";
    MCXMLReadWrite reader;
    ASSERT_TRUE(reader.ParseToDOM(
        "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xi="
        "'http://www.w3.org/2001/XInclude' xsi:noNamespaceSchemaLocation='file://" +
        schema + "'><xi:include href='file://" + included + "' parse='text'/></r>"))
        << reader.GetErrorMessage();
    const DOMElement* root = reader.GetDocument()->getDocumentElement();
    EXPECT_NE(GetFirstChildElmt(root, "xi:include"), nullptr);
    EXPECT_EQ(ToUTF8(root->getTextContent()).find("INCLUDED-51e0"), std::string::npos);
    std::remove(schema.c_str());
    std::remove(included.c_str());
}

// Many closed siblings do not add up to depth.
TEST(XmlParse, DepthCapCountsOpenElementsOnly) {
    MCXMLReadWrite reader;
    EXPECT_TRUE(reader.ParseToDOM(Nested(MCXMLReadWrite::kMaxElementDepth)))
        << reader.GetErrorMessage();
    std::string wide = "<r>";
    for (int i = 0; i < 5000; ++i) {
        wide += (i % 2 == 0) ? "<e/>" : "<e><f/></e>";
    }
    EXPECT_TRUE(reader.ParseToDOM(wide + "</r>")) << reader.GetErrorMessage();
}

TEST(XmlParse, ReadsStreamsAndRefusesBadOnes) {
    std::istringstream good("<?xml version='1.0' encoding='UTF-8'?>\n<r><c n='5'/></r>");
    MCXMLReadWrite reader;
    ASSERT_TRUE(reader.ParseToDOM(good)) << reader.GetErrorMessage();
    EXPECT_NE(GetFirstChildElmt(reader.GetDocument()->getDocumentElement(), "c"), nullptr);
    std::ifstream missing(::testing::TempDir() + "mcxml_no_such_file.xml");
    EXPECT_FALSE(reader.ParseToDOM(missing));
    EXPECT_EQ(reader.GetDocument(), nullptr);
}

} // namespace
