// --json: the console run's objects from real scans of the core over its stand-in ports, each
// line checked against docs/json-schema.json.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "cli/ConsoleScan.h"
#include "tests/core/Fakes.h"
#include "tests/common/JsonCheck.h"
#include "cli/JsonLines.h"
#include "generated/Version.h"

namespace quenrel::cli {
namespace {

using Lines = std::vector<std::string>;
using test::json;

const std::string Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Standard output and error as lines; the run is asked to stop once a line holding StopAt has
// been written. The clock moves 5 ms each time it is read.
class RecordingConsole : public IConsole {
public:
    void WriteLine(const std::string& Line) override
    {
        Out.push_back(Line);
        if (!StopAt.empty() && Line.find(StopAt) != std::string::npos) Stop = 130;
    }
    void WriteError(const std::string& Line) override { Err.push_back(Line); }
    bool ShowsProgress() override { return false; }
    bool ProgressSharesOutput() override { return false; }
    size_t ProgressColumns() override { return 80; }
    void WriteProgress(const std::string&) override {}
    uint64_t NowMs() override { return Now += 5; }
    int StopCode() override { return Stop; }

    Lines Out, Err;
    std::string StopAt;
    int Stop = 0;
    uint64_t Now = 1000;
};

// One console run over the stand-in disk and archiver.
struct ConsoleRun {
    int Scan(const Lines& Folders, bool Json = true)
    {
        Info.Args.ReportOnly = ReportOnly;
        Exit = RunConsoleScan({Disk, Runner, Console, "TEMP.77.TXT", ReportOnly, nullptr, Json ? &Info : nullptr, false,
                               FolderPatterns{{"*\\skip"}, true}},
                              Folders);
        return Exit;
    }
    // Every line of standard output, parsed; a line that does not parse fails the test.
    std::vector<json> Objects() const
    {
        std::vector<json> objects;
        for (const std::string& line : Console.Out) {
            try {
                objects.push_back(json::parse(line));
            } catch (const json::exception& e) {
                ADD_FAILURE() << "not JSON: " << line << " (" << e.what() << ")";
            }
        }
        return objects;
    }
    // The first object of that type and path, or null.
    const json* Find(const std::vector<json>& Objects, const std::string& Type, const std::string& Path) const
    {
        for (const json& object : Objects)
            if (object["type"] == Type && object.value("path", "") == Path) return &object;
        return nullptr;
    }

    test::EventLog Events;
    test::FakeDisk Disk{Events};
    test::FakeRunner Runner{Events, Disk};
    RecordingConsole Console;
    bool ReportOnly = false;
    JsonRun Info{"quenrel-cli", "PC-7", "alice", {2026, 12, 25, 15, 4, 5}, {}, Style::Windows};
    int Exit = -1;
};

// A tree that makes every event but the stop: a copy deleted, one outside the size window,
// one that cannot be removed, a folder that cannot be listed, a link named like a copy, an
// archive whose path no command line carries, and one with an entry cleaned and one left.
void PlantEverything(ConsoleRun& Run)
{
    Run.Disk.AddFile("C:\\t\\lpk.dll", 40000);
    Run.Disk.AddFile("C:\\t\\skip\\lpk.dll", 40000);
    Run.Disk.AddFile("C:\\t\\big\\LPK.DLL", 50000);
    Run.Disk.AddFile("C:\\t\\locked\\lpk.dll", 40000);
    Run.Disk.Undeletable["C:\\t\\locked\\lpk.dll"] = true;
    Run.Disk.AddLink("C:\\t\\gone", "C:\\nowhere");
    Run.Disk.AddFileLink("C:\\t\\link\\lpk.dll");
    Run.Disk.AddFile("C:\\t\\a\"b.rar");
    Run.Disk.AddFile("C:\\t\\x.rar");
    Run.Runner.Listing = "lpk.dll\r\nsub\\lpk.dll\r\n";
    Run.Runner.OnRun = [](const std::string& Command) {
        return Command.find("sub\\lpk.dll") != std::string::npos ? 3 : 0;
    };
}

struct Scenario {
    const char* What;
    std::function<void(ConsoleRun&)> Make;
};

// Between them, every type of object.
const std::vector<Scenario>& Scenarios()
{
    static const std::vector<Scenario> scenarios = {
        {"every event but the stop", PlantEverything},
        {"stopped after the first entry cleaned",
         [](ConsoleRun& Run) {
             PlantEverything(Run);
             Run.Console.StopAt = "已清理:";  // the log line, and the text of its object
         }},
        {"report only",
         [](ConsoleRun& Run) {
             PlantEverything(Run);
             Run.ReportOnly = true;
         }},
    };
    return scenarios;
}

std::set<std::string> AllTypeNames()
{
    std::set<std::string> names = {"start", "end"};
    // Every value the enum can take here, and beyond: a value past the last has no name.
    for (int value = 0; value < 256; ++value)
        if (const char* name = EventTypeName(static_cast<EventKind>(value))) names.insert(name);
    return names;
}

TEST(JsonLines, EveryLineOfEveryKindOfRunMatchesTheSchema)
{
    const json schema = test::LoadJsonSchema();
    std::set<std::string> seen;
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.What);
        ConsoleRun run;
        scenario.Make(run);
        run.Scan({"C:\\t"});
        const std::vector<json> objects = run.Objects();
        ASSERT_EQ(objects.size(), run.Console.Out.size());
        ASSERT_GE(objects.size(), 2u);
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(test::SchemaError(schema, objects[i]), "") << run.Console.Out[i];
            const std::string type = objects[i]["type"];
            seen.insert(type);
            // Exactly one start, first, and one end, last.
            EXPECT_EQ(type == "start", i == 0) << run.Console.Out[i];
            EXPECT_EQ(type == "end", i + 1 == objects.size()) << run.Console.Out[i];
        }
        EXPECT_EQ(objects.back()["exit_code"], run.Exit);
        EXPECT_EQ(run.Console.Err, Lines{});
    }
    EXPECT_EQ(seen, AllTypeNames());
}

// One name for each value, each its own, lowercase words joined by '_'; and the schema lists
// exactly these: a value named in the code but not in the schema fails here, one not named in
// the code does not build (-Werror=switch).
TEST(JsonLines, TheTypesAndReasonsAreTheSchemas)
{
    const auto wellFormed = [](const std::string& Name) {
        return !Name.empty() && Name.front() != '_' && Name.back() != '_' &&
               std::all_of(Name.begin(), Name.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
    };
    size_t kinds = 0, reasons = 0;
    std::set<std::string> reasonNames;
    for (int value = 0; value < 256; ++value) {
        if (const char* name = EventTypeName(static_cast<EventKind>(value))) {
            ++kinds;
            EXPECT_TRUE(wellFormed(name)) << name;
        }
        if (const char* name = ReasonName(static_cast<LeftBecause>(value))) {
            ++reasons;
            EXPECT_TRUE(wellFormed(name)) << name;
            reasonNames.insert(name);
        }
    }
    EXPECT_EQ(AllTypeNames().size(), kinds + 2) << "two values with one name";
    EXPECT_EQ(reasonNames.size(), reasons) << "two values with one name";
    EXPECT_EQ(EventTypeName(EventKind::Summary), nullptr);
    EXPECT_EQ(ReasonName(LeftBecause::None), nullptr);

    const json schema = test::LoadJsonSchema();
    std::set<std::string> schemaTypes;
    for (const json& branch : schema["oneOf"]) {
        const json& type = branch["properties"]["type"];
        if (type.contains("const")) schemaTypes.insert(type["const"].get<std::string>());
        for (const json& name : type.value("enum", json::array())) schemaTypes.insert(name.get<std::string>());
    }
    EXPECT_EQ(schemaTypes, AllTypeNames());
    std::set<std::string> schemaReasons;
    for (const json& name : schema["$defs"]["reason"]["enum"]) schemaReasons.insert(name.get<std::string>());
    EXPECT_EQ(schemaReasons, reasonNames);
}

// Whoever reads the objects reads the log's own words: their texts, in order, are the lines the
// same run writes without --json.
TEST(JsonLines, TheTextsAreTheLogLineForLine)
{
    for (const Scenario& scenario : Scenarios()) {
        SCOPED_TRACE(scenario.What);
        ConsoleRun plain, structured;
        scenario.Make(plain);
        scenario.Make(structured);
        EXPECT_EQ(structured.Scan({"C:\\t"}), plain.Scan({"C:\\t"}, false));
        Lines texts;
        for (const json& object : structured.Objects())
            for (const json& line : object.value("text", json::array())) texts.push_back(line.get<std::string>());
        EXPECT_EQ(texts, plain.Console.Out);
    }
}

TEST(JsonLines, WhatEachObjectTells)
{
    ConsoleRun run;
    PlantEverything(run);
    EXPECT_EQ(run.Scan({"C:\\t"}), NeedsAttention);
    const std::vector<json> objects = run.Objects();
    ASSERT_GE(objects.size(), 2u);
    EXPECT_EQ(objects.front(), json::parse(R"({"type": "start", "program": "quenrel-cli", "version": ")" QUENREL_VERSION
                                           R"(", "host": "PC-7", "user": "alice", "started": "2026-12-25T15:04:05Z",
                                           "folders": [{"path": "C:\\t"}], "options": {"report": false, "local": false}})"));
    // Keys in a fixed order, "type" first.
    EXPECT_EQ(run.Console.Out.front().rfind("{\"type\":\"start\",\"program\":", 0), 0u) << run.Console.Out.front();

    const std::vector<std::pair<std::pair<const char*, const char*>, const char*>> expected = {
        {{"copy_found", "C:\\t\\lpk.dll"}, R"({"size": 40000, "text": ["发现lpk.dll:C:\\t\\lpk.dll"]})"},
        {{"copy_deleted", "C:\\t\\lpk.dll"}, R"({"size": 40000, "text": ["删除：C:\\t\\lpk.dll"]})"},
        // The log says nothing of a copy outside the size window but that it was found.
        {{"copy_left", "C:\\t\\big\\LPK.DLL"}, R"({"size": 50000, "reason": "outside_size_window", "text": []})"},
        {{"copy_left", "C:\\t\\locked\\lpk.dll"},
         R"({"size": 40000, "reason": "remove_failed", "code": 5, "text": ["未能删除（拒绝访问）：C:\\t\\locked\\lpk.dll"]})"},
        // The stand-in disk's last error: the removal that failed before it.
        {{"folder_not_listed", "C:\\t\\gone\\"},
         R"({"code": 5, "text": ["无法查看文件夹（拒绝访问）：C:\\t\\gone\\"]})"},
        {{"link_left", "C:\\t\\link\\lpk.dll"}, R"({"text": ["链接（未跟随）：C:\\t\\link\\lpk.dll"]})"},
        {{"archive_found", "C:\\t\\x.rar"}, R"({"text": ["发现RAR文件:C:\\t\\x.rar", "分析C:\\t\\x.rar"]})"},
        {{"archive_not_read", "C:\\t\\a\"b.rar"},
         R"({"code": -1, "text": ["未能读取压缩包（压缩程序无法启动，或命令行装不下这个路径）：C:\\t\\a\"b.rar"]})"},
        {{"entry_found", "C:\\t\\x.rar"}, R"({"entry": "lpk.dll", "text": ["发现LPK.DLL文件:lpk.dll"]})"},
        {{"entry_cleaned", "C:\\t\\x.rar"}, R"({"entry": "lpk.dll", "text": ["已清理:lpk.dll"]})"},
        {{"entry_left", "C:\\t\\x.rar"},
         R"({"entry": "sub\\lpk.dll", "reason": "remove_failed", "code": 3, "text": ["未清理（压缩程序退出码 3）:sub\\lpk.dll"]})"},
    };
    for (const auto& [key, fields] : expected) {
        SCOPED_TRACE(std::string(key.first) + " " + key.second);
        const json* found = run.Find(objects, key.first, key.second);
        ASSERT_NE(found, nullptr);
        json want = json::parse(fields);
        want["type"] = key.first;
        want["path"] = key.second;
        EXPECT_EQ(*found, want);
    }

    json end = objects.back();
    EXPECT_GT(end["elapsed_seconds"].get<double>(), 0.0);
    end.erase("elapsed_seconds");
    EXPECT_EQ(end, json::parse(R"({"type": "end", "tally": {"files": 5, "archives": 1, "found": 6, "cleaned": 2,
        "failures": 4}, "exit_code": 4, "complete": false, "text": [
        "统计：检查文件5个、压缩包1个，发现lpk.dll 6个，删除2个，留下4个，未能查看或处理4处。", "查杀结束，共查杀2个lpk.dll。"]})"));
}

struct EndCase {
    const char* What;
    std::function<void(ConsoleRun&)> Make;
    Lines Folders;
    int Exit;
    bool Complete;
    size_t EndTexts;  // the tally line and the summary, or none after an error
    bool Output;      // false: nothing on standard output at all
};

// The last object says how the run ended, with the exit code the program returns: complete
// only when every place was looked at.
TEST(JsonLines, TheEndSaysHowTheRunEnded)
{
    const std::vector<EndCase> cases = {
        {"nothing planted",
         [](ConsoleRun& Run) { Run.Disk.AddFile("C:\\t\\readme.txt"); },
         {"C:\\t"},
         NothingFound,
         true,
         2,
         true},
        {"every copy deleted",
         [](ConsoleRun& Run) { Run.Disk.AddFile("C:\\t\\lpk.dll", 40000); },
         {"C:\\t"},
         AllDeleted,
         true,
         2,
         true},
        {"a copy left on purpose",
         [](ConsoleRun& Run) { Run.Disk.AddFile("C:\\t\\lpk.dll", 60000); },
         {"C:\\t"},
         SomeLeft,
         true,
         2,
         true},
        {"a folder not listed",
         [](ConsoleRun& Run) { Run.Disk.AddLink("C:\\t\\gone", "C:\\nowhere"); },
         {"C:\\t"},
         NeedsAttention,
         false,
         2,
         true},
        {"stopped",
         [](ConsoleRun& Run) {
             Run.Disk.AddFile("C:\\t\\lpk.dll", 40000);
             Run.Disk.AddFile("C:\\u\\lpk.dll", 40000);
             Run.Console.StopAt = "删除：";
         },
         {"C:\\t", "C:\\u"},
         130,
         false,
         2,
         true},
        {"the listing file cannot be read",
         [](ConsoleRun& Run) {
             Run.Disk.AddFile("C:\\t\\x.rar");
             Run.Disk.OpenError = 5;
         },
         {"C:\\t"},
         Failed,
         false,
         0,
         true},
        {"a folder given is not there",
         [](ConsoleRun& Run) { Run.Disk.AddFile("C:\\t\\lpk.dll", 40000); },
         {"C:\\t", "C:\\missing"},
         Failed,
         false,
         0,
         false},
    };
    const json schema = test::LoadJsonSchema();
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.What);
        ConsoleRun run;
        c.Make(run);
        EXPECT_EQ(run.Scan(c.Folders), c.Exit);
        const std::vector<json> objects = run.Objects();
        if (!c.Output) {
            EXPECT_EQ(run.Console.Out, Lines{});
            EXPECT_FALSE(run.Console.Err.empty());
            continue;
        }
        ASSERT_GE(objects.size(), 2u);
        EXPECT_EQ(objects.front()["type"], "start");
        const json& end = objects.back();
        EXPECT_EQ(test::SchemaError(schema, end), "") << end.dump();
        EXPECT_EQ(end["type"], "end");
        EXPECT_EQ(end["exit_code"], c.Exit);
        EXPECT_EQ(end["complete"], c.Complete);
        EXPECT_EQ(end["text"].size(), c.EndTexts);
    }
}

// A name on a server is bytes: what is not UTF-8 becomes U+FFFD in the string, and the exact
// bytes come in base64 beside it; a name that is UTF-8 has nothing beside it.
TEST(JsonLines, NamesThatAreNotUtf8KeepTheirBytes)
{
    const std::string folder = "C:\\\xFF\xC0t";
    const std::string shownFolder = "C:\\" + Replacement + Replacement + "t";
    const std::string entry = "\xE4\xB8lpk.dll";  // a character cut short
    ConsoleRun run;
    run.Disk.AddFile(folder + "\\lpk.dll", 40000);
    run.Disk.AddFile(folder + "\\\xE4\xB8\xAD.rar");  // 中.rar
    run.Runner.Listing = entry + "\r\n";
    run.ReportOnly = true;
    run.Scan({folder});
    const std::vector<json> objects = run.Objects();
    ASSERT_GE(objects.size(), 2u);

    const json& start = objects.front();
    ASSERT_EQ(start["folders"].size(), 1u);
    EXPECT_EQ(start["folders"][0]["path"], shownFolder);
    EXPECT_EQ(test::FromBase64(start["folders"][0]["path_b64"]), folder);

    const json* copy = run.Find(objects, "copy_found", shownFolder + "\\lpk.dll");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(test::FromBase64((*copy)["path_b64"]), folder + "\\lpk.dll");
    // The text is the log's: the bytes shown as codes.
    EXPECT_EQ((*copy)["text"], json::array({"发现lpk.dll:C:\\<FF><C0>t\\lpk.dll"}));

    const json* found = run.Find(objects, "entry_found", shownFolder + "\\中.rar");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(test::FromBase64((*found)["path_b64"]), folder + "\\中.rar");
    EXPECT_EQ((*found)["entry"], Replacement + Replacement + "lpk.dll");
    EXPECT_EQ(test::FromBase64((*found)["entry_b64"]), entry);

    ConsoleRun plain;
    plain.Disk.AddFile("C:\\中\\lpk.dll", 40000);
    plain.Scan({"C:\\中"});
    for (const json& object : plain.Objects()) {
        EXPECT_FALSE(object.contains("path_b64")) << object.dump();
        for (const json& f : object.value("folders", json::array())) EXPECT_FALSE(f.contains("path_b64"));
    }
    EXPECT_NE(plain.Find(plain.Objects(), "copy_deleted", "C:\\中\\lpk.dll"), nullptr);
}

struct LossyCase {
    std::string Text, Expected;
};

TEST(JsonLines, LossyUtf8ReplacesEachByteThatIsNotUtf8)
{
    const std::string R = Replacement;
    const std::vector<LossyCase> cases = {
        {"", ""},
        {"C:\\a b\\lpk.dll", "C:\\a b\\lpk.dll"},
        {"文档\xF0\x9F\x98\x80", "文档\xF0\x9F\x98\x80"},
        {std::string("a\0b\x7F", 4), std::string("a\0b\x7F", 4)},  // controls are JSON's to escape
        {"\xFF", R},
        {"a\xE4\xB8", "a" + R + R},  // cut short
        {"\xE4\xB8"
         "b",
         R + R + "b"},
        {"\xC0\xAF", R + R},                  // overlong '/'
        {"\xED\xA0\x80x", R + R + R + "x"},   // a lone surrogate, as WTF-8 writes it
        {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
        {"\x80\xBF", R + R},                  // continuation bytes alone
    };
    for (const LossyCase& c : cases) EXPECT_EQ(LossyUtf8(c.Text), c.Expected) << json(c.Expected).dump();
}

TEST(JsonLines, Base64AndTimes)
{
    // RFC 4648's own vectors, and bytes of every value.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFE\xFD", "//79"},
        {std::string("\0\x01", 2), "AAE="},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(Base64(bytes), text);
        EXPECT_EQ(test::FromBase64(text), bytes);
    }
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    EXPECT_EQ(test::FromBase64(Base64(every)), every);

    EXPECT_EQ(Iso8601({2026, 12, 25, 15, 4, 5}), "2026-12-25T15:04:05Z");
    EXPECT_EQ(Iso8601({2000, 1, 2, 0, 0, 9}), "2000-01-02T00:00:09Z");
}

// The checker the tests rely on: a line that breaks the schema in any of the ways it can is
// refused, and so is a schema keyword it would not check.
TEST(JsonLines, TheSchemaCheckerRefusesWhatBreaksTheSchema)
{
    const json schema = test::LoadJsonSchema();
    const json good = json::parse(R"({"type": "entry_left", "path": "C:\\x.rar", "entry": "lpk.dll",
        "reason": "report_only", "text": ["未清理（仅报告）:lpk.dll"]})");
    ASSERT_EQ(test::SchemaError(schema, good), "");
    const std::vector<std::pair<const char*, std::function<void(json&)>>> breaks = {
        {"no entry", [](json& j) { j.erase("entry"); }},
        {"no text", [](json& j) { j.erase("text"); }},
        {"a key of no object", [](json& j) { j["extra"] = 1; }},
        {"a reason of none", [](json& j) { j["reason"] = "tired"; }},
        {"a type of none", [](json& j) { j["type"] = "entry_lost"; }},
        {"a size as text", [](json& j) { j["size"] = "40000"; }},
        {"a fractional size", [](json& j) { j["size"] = 1.5; }},
        {"a code as text", [](json& j) { j["code"] = "3"; }},
        {"a line of text that is a number", [](json& j) { j["text"][0] = 1; }},
        {"the start's keys", [](json& j) { j["type"] = "start"; }},
        {"not an object", [](json& j) { j = json::array({1}); }},
    };
    for (const auto& [what, make] : breaks) {
        json line = good;
        make(line);
        EXPECT_NE(test::SchemaError(schema, line), "") << what;
    }
    json end = json::parse(R"({"type": "end", "tally": {"files": 1, "archives": 0, "found": 0, "cleaned": 0,
        "failures": 0}, "elapsed_seconds": 0.5, "exit_code": 0, "complete": true, "text": []})");
    EXPECT_EQ(test::SchemaError(schema, end), "");
    end["complete"] = "yes";
    EXPECT_NE(test::SchemaError(schema, end), "");
    end["complete"] = true;
    end["tally"].erase("found");
    EXPECT_NE(test::SchemaError(schema, end), "");

    EXPECT_NE(test::SchemaError(json::parse(R"({"minLength": 1})"), json("x")), "");
    EXPECT_NE(test::SchemaError(json::parse(R"({"$ref": "#/$defs/none"})"), json("x")), "");
}

}  // namespace
}  // namespace quenrel::cli
