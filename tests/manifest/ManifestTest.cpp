// Every product program carries an application manifest that XP SP3's loader accepts and that
// names the program's execution level: an explicit level is what turns Vista's file and
// registry virtualization off. The window also declares itself system-DPI aware, so that
// Vista and later do not stretch its bitmap. The manifests are read from the built programs,
// as the loader reads them, and parsed by a small XML reader of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

struct Element {
    std::string ns;                                 // resolved namespace name
    std::string name;                               // local name
    std::map<std::string, std::string> attributes;  // unprefixed, namespace declarations left out
    std::vector<std::unique_ptr<Element>> children;
    std::string text;  // a setting's value; no other element has text
};

// What XP SP3's side-by-side loader knows. A later namespace (the 2005/2016 WindowsSettings
// ones, for one) can make XP refuse to start the program, but for the one place below.
const std::set<std::string> XpNamespaces = {
    "urn:schemas-microsoft-com:asm.v1",
    "urn:schemas-microsoft-com:asm.v2",
    "urn:schemas-microsoft-com:asm.v3",
    "urn:schemas-microsoft-com:compatibility.v1",
};

const char Asm1[] = "urn:schemas-microsoft-com:asm.v1";
const char Asm2[] = "urn:schemas-microsoft-com:asm.v2";
const char Asm3[] = "urn:schemas-microsoft-com:asm.v3";
const char Compatibility[] = "urn:schemas-microsoft-com:compatibility.v1";
const char WindowsSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";

// The one place a later namespace may stand: on a setting itself, directly inside asm.v3's
// application/windowsSettings. That is the form Microsoft's tools write, and XP SP3's loader
// passes over asm.v3's application whole; a setting's namespace anywhere else (on
// windowsSettings, as some samples have it) is not relied on.
const std::set<std::string> SettingNamespaces = {WindowsSettings2005};

// A strict reader of the XML subset manifests use: one declaration, elements, attributes in
// double or single quotes, whitespace between elements, text only as a setting's value.
// Anything else (other text, comments, unbalanced or unknown-prefix tags, a namespace outside
// XP's but where a setting may name its own) fails the test.
class Reader {
public:
    explicit Reader(const std::string& text) : s(text) {}

    std::unique_ptr<Element> Document()
    {
        if (s.compare(0, 3, "\xEF\xBB\xBF") == 0) p = 3;
        if (s.compare(p, 5, "<?xml") == 0) {
            size_t end = s.find("?>", p);
            if (end == std::string::npos) return Fail("unterminated XML declaration");
            p = end + 2;
        }
        SkipSpace();
        auto root = ParseElement({{"", ""}}, {});
        if (!root) return nullptr;
        SkipSpace();
        if (p != s.size()) return Fail("content after the root element");
        return root;
    }

    std::string error;

private:
    using Scope = std::map<std::string, std::string>;  // prefix -> namespace

    std::unique_ptr<Element> Fail(const std::string& why)
    {
        if (error.empty()) error = why + " at offset " + std::to_string(p);
        return nullptr;
    }
    void SkipSpace()
    {
        while (p < s.size() && (s[p] == ' ' || s[p] == '\t' || s[p] == '\r' || s[p] == '\n')) ++p;
    }
    std::string Name()
    {
        size_t start = p;
        while (p < s.size() &&
               (isalnum(static_cast<unsigned char>(s[p])) || s[p] == ':' || s[p] == '_' || s[p] == '-' || s[p] == '.'))
            ++p;
        return s.substr(start, p - start);
    }
    static std::string Prefix(const std::string& qname)
    {
        size_t colon = qname.find(':');
        return colon == std::string::npos ? "" : qname.substr(0, colon);
    }
    static std::string Local(const std::string& qname)
    {
        size_t colon = qname.find(':');
        return colon == std::string::npos ? qname : qname.substr(colon + 1);
    }

    // Ancestors: the (namespace, name) of each enclosing element, outermost first.
    using Ancestors = std::vector<std::pair<std::string, std::string>>;

    static bool InWindowsSettings(const Ancestors& ancestors)
    {
        size_t n = ancestors.size();
        return n >= 2 && ancestors[n - 1] == std::make_pair(std::string(Asm3), std::string("windowsSettings")) &&
               ancestors[n - 2] == std::make_pair(std::string(Asm3), std::string("application"));
    }

    std::unique_ptr<Element> ParseElement(Scope scope, const Ancestors& ancestors)
    {
        if (p >= s.size() || s[p] != '<') return Fail("expected an element");
        ++p;
        std::string qname = Name();
        if (qname.empty()) return Fail("expected an element name");
        std::vector<std::pair<std::string, std::string>> raw;
        for (;;) {
            SkipSpace();
            if (p >= s.size()) return Fail("unterminated start tag");
            if (s[p] == '/' || s[p] == '>') break;
            std::string attribute = Name();
            if (attribute.empty() || p >= s.size() || s[p] != '=') return Fail("expected an attribute");
            ++p;
            char quote = p < s.size() ? s[p] : 0;
            if (quote != '"' && quote != '\'') return Fail("expected a quoted value");
            size_t end = s.find(quote, p + 1);
            if (end == std::string::npos) return Fail("unterminated value");
            std::string value = s.substr(p + 1, end - p - 1);
            if (value.find_first_of("<&") != std::string::npos) return Fail("markup in a value");
            raw.emplace_back(attribute, value);
            p = end + 1;
        }
        auto element = std::make_unique<Element>();
        for (const auto& [attribute, value] : raw) {
            if (attribute == "xmlns" || Prefix(attribute) == "xmlns") {
                if (!XpNamespaces.count(value) && !(SettingNamespaces.count(value) && InWindowsSettings(ancestors)))
                    return Fail("a namespace XP does not know: " + value);
                scope[attribute == "xmlns" ? "" : Local(attribute)] = value;
            }
        }
        for (const auto& [attribute, value] : raw) {
            if (attribute == "xmlns" || Prefix(attribute) == "xmlns") continue;
            if (!Prefix(attribute).empty()) return Fail("a prefixed attribute: " + attribute);
            if (!element->attributes.emplace(attribute, value).second)
                return Fail("a repeated attribute: " + attribute);
        }
        auto ns = scope.find(Prefix(qname));
        if (ns == scope.end() || ns->second.empty()) return Fail("an element in no known namespace: " + qname);
        element->ns = ns->second;
        element->name = Local(qname);
        if (s[p] == '/') {
            if (s.compare(p, 2, "/>") != 0) return Fail("expected />");
            p += 2;
            return element;
        }
        ++p;
        if (SettingNamespaces.count(element->ns)) {
            size_t end = s.find('<', p);
            if (end == std::string::npos) return Fail("unterminated setting " + qname);
            element->text = s.substr(p, end - p);
            if (element->text.find('&') != std::string::npos) return Fail("an entity in a setting");
            p = end;
            if (s.compare(p, 2, "</") != 0) return Fail("a setting with elements inside: " + qname);
        }
        Ancestors inner = ancestors;
        inner.emplace_back(element->ns, element->name);
        for (;;) {
            SkipSpace();
            if (s.compare(p, 2, "</") == 0) {
                p += 2;
                if (Name() != qname || p >= s.size() || s[p] != '>')
                    return Fail("an end tag that does not match " + qname);
                ++p;
                return element;
            }
            auto child = ParseElement(scope, inner);
            if (!child) return nullptr;
            element->children.push_back(std::move(child));
        }
    }

    const std::string& s;
    size_t p = 0;
};

std::string Attribute(const Element& element, const std::string& name)
{
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? std::string() : found->second;
}

// The children of `parent` at the path of (namespace, name) steps.
void Find(const Element& parent, const std::vector<std::pair<const char*, const char*>>& path, size_t step,
          std::vector<const Element*>& found)
{
    for (const auto& child : parent.children) {
        if (child->ns != path[step].first || child->name != path[step].second) continue;
        if (step + 1 == path.size()) found.push_back(child.get());
        else Find(*child, path, step + 1, found);
    }
}

std::vector<const Element*> Find(const Element& root, const std::vector<std::pair<const char*, const char*>>& path)
{
    std::vector<const Element*> found;
    Find(root, path, 0, found);
    return found;
}

std::wstring Beside(const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, n);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// The RT_MANIFEST resource with id 1 (CREATEPROCESS_MANIFEST_RESOURCE_ID), the one the loader
// uses when it starts the program; empty when there is none.
std::string EmbeddedManifest(const std::wstring& program, std::string& why)
{
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) {
        why = "cannot load, error " + std::to_string(GetLastError());
        return {};
    }
    std::string text;
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    if (!resource) {
        why = "no RT_MANIFEST resource 1";
    } else if (HGLOBAL loaded = LoadResource(module, resource)) {
        text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
    }
    FreeLibrary(module);
    return text;
}

struct Program {
    const wchar_t* file;
    const char* level;
    bool commonControls6;  // the window's combo box needs version 6
    // The window scales itself to the system DPI: "true", not "true/pm", since it does not
    // follow a move to a screen of another DPI. Console programs draw nothing of their own and
    // declare nothing (empty).
    const char* dpiAware;
};

const Program Programs[] = {
    {L"quenrel.exe", "highestAvailable", true, "true"},
    {L"quenrel-cli.exe", "asInvoker", false, ""},
    {L"quenrel-report.exe", "asInvoker", false, ""},
    {L"rar.exe", "asInvoker", false, ""},
};

class ManifestTest : public ::testing::TestWithParam<Program> {};

TEST_P(ManifestTest, NamesItsLevelInNamespacesXpKnows)
{
    const Program& program = GetParam();
    std::string why;
    std::string text = EmbeddedManifest(Beside(program.file), why);
    ASSERT_FALSE(text.empty()) << why;

    Reader reader(text);
    auto root = reader.Document();
    ASSERT_TRUE(root) << reader.error << "\n" << text;
    EXPECT_EQ(root->ns, Asm1);
    EXPECT_EQ(root->name, "assembly");
    EXPECT_EQ(Attribute(*root, "manifestVersion"), "1.0");
    EXPECT_EQ(Find(*root, {{Asm1, "assemblyIdentity"}}).size(), 1u);

    // Microsoft's own form, which XP reads: trustInfo in asm.v2, requestedPrivileges in asm.v3.
    auto levels = Find(
        *root,
        {{Asm2, "trustInfo"}, {Asm2, "security"}, {Asm3, "requestedPrivileges"}, {Asm3, "requestedExecutionLevel"}});
    ASSERT_EQ(levels.size(), 1u) << text;
    EXPECT_EQ(Attribute(*levels[0], "level"), program.level);
    EXPECT_EQ(Attribute(*levels[0], "uiAccess"), "false");

    // A mistyped id is silently ignored, and that Windows then treats the program as written
    // for Vista.
    std::set<std::string> supported;
    for (const Element* os : Find(
             *root, {{Compatibility, "compatibility"}, {Compatibility, "application"}, {Compatibility, "supportedOS"}}))
        supported.insert(Attribute(*os, "Id"));
    EXPECT_EQ(supported, (std::set<std::string>{
                             "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
                             "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
                             "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
                             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
                         }));

    bool commonControls6 = false;
    for (const Element* identity :
         Find(*root, {{Asm1, "dependency"}, {Asm1, "dependentAssembly"}, {Asm1, "assemblyIdentity"}}))
        commonControls6 |= Attribute(*identity, "name") == "Microsoft.Windows.Common-Controls" &&
                           Attribute(*identity, "version") == "6.0.0.0";
    EXPECT_EQ(commonControls6, program.commonControls6);

    // Exactly where the reader lets a setting's namespace be: nothing else declares awareness.
    auto dpiAware = Find(*root, {{Asm3, "application"}, {Asm3, "windowsSettings"}, {WindowsSettings2005, "dpiAware"}});
    ASSERT_LE(dpiAware.size(), 1u) << text;
    EXPECT_EQ(dpiAware.empty() ? std::string() : dpiAware[0]->text, program.dpiAware) << text;
}

INSTANTIATE_TEST_SUITE_P(Products, ManifestTest, ::testing::ValuesIn(Programs),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             std::string name;
                             for (const wchar_t* c = info.param.file; *c && *c != L'.'; ++c)
                                 name += isalnum(*c) ? static_cast<char>(*c) : '_';
                             return name;
                         });

// The reader itself: what it must refuse, so that a pass above means something.
TEST(ManifestReaderTest, RefusesWhatXpCouldNotRead)
{
    const char* const Refused[] = {
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><a></b></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=1.0/>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><x:a/></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><asmv3:application "
        "xmlns:asmv3=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings "
        "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"/></asmv3:application></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><!-- x --></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/><more/>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\">",
        // Text outside a setting.
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><assemblyIdentity>x</assemblyIdentity></assembly>",
        // The settings' namespace on application, and windowsSettings in asm.v1 (which Server
        // 2003 refuses to start); a setting outside windowsSettings; one with an element in it;
        // Windows 10's dpiAwareness namespace, whatever its place.
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\" "
        "xmlns:s=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\"><windowsSettings><s:dpiAware>true"
        "</s:dpiAware></windowsSettings></application></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application><windowsSettings><dpiAware "
        "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware></windowsSettings>"
        "</application></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><dpiAware "
        "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
        "<windowsSettings><dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true<x/>"
        "</dpiAware></windowsSettings></application></assembly>",
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
        "<windowsSettings><dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2"
        "</dpiAwareness></windowsSettings></application></assembly>",
    };
    for (const char* text : Refused) {
        std::string copy = text;
        Reader reader(copy);
        EXPECT_FALSE(reader.Document()) << text;
    }
    std::string accepted = "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                           "manifestVersion='1.0'><a:b xmlns:a=\"urn:schemas-microsoft-com:asm.v3\"/></assembly>";
    Reader reader(accepted);
    auto root = reader.Document();
    ASSERT_TRUE(root) << reader.error;
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->ns, Asm3);

    std::string setting = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><application "
                          "xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n <windowsSettings>\n  <dpiAware "
                          "xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\n "
                          "</windowsSettings>\n</application></assembly>";
    Reader settingReader(setting);
    root = settingReader.Document();
    ASSERT_TRUE(root) << settingReader.error;
    auto found = Find(*root, {{Asm3, "application"}, {Asm3, "windowsSettings"}, {WindowsSettings2005, "dpiAware"}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->text, "true");
}

}  // namespace
