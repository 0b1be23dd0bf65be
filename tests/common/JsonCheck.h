/*
 * Loads a schema and checks parsed JSON values against it, giving the first mismatch as text so
 * that a test can expect an empty string. SchemaError walks schema and value together and calls
 * itself for references, object members, array items and oneOf branches. Each call passes the same
 * Root down, and extends Where when it steps into a member or item, so an error reads like
 * "$.folders[0].path: ...". FromBase64 stands apart and shares no state with the checker.
 */
#pragma once
// What the tests of --json check its lines with: docs/json-schema.json, a checker for the
// JSON Schema keywords that schema uses, and base64 read back. Parsing is nlohmann::json's.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#ifndef QUENREL_JSON_SCHEMA
#error "QUENREL_JSON_SCHEMA must name docs/json-schema.json"
#endif

namespace quenrel::test {

using nlohmann::json;

// docs/json-schema.json, parsed; under Wine through its Z: drive. Throws when it cannot.
inline json LoadJsonSchema()
{
    std::string path = QUENREL_JSON_SCHEMA;
#ifdef _WIN32
    // The order matters: once the slashes are turned, a leading backslash marks a path without a
    // drive, so "/src/docs/a.json" becomes "Z:\src\docs\a.json", while a path that starts with a
    // drive letter keeps it.
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!path.empty() && path[0] == '\\') path = "Z:" + path;
#endif
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path);
    return json::parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

namespace detail {

// A type name outside this list matches nothing, so a misspelt type in the schema fails the check
// instead of passing it.
inline bool HasType(const json& Value, const std::string& Type)
{
    if (Type == "object") return Value.is_object();
    if (Type == "array") return Value.is_array();
    if (Type == "string") return Value.is_string();
    if (Type == "boolean") return Value.is_boolean();
    if (Type == "null") return Value.is_null();
    if (Type == "number") return Value.is_number();
    // A float without a fraction counts as an integer: 3.0 passes, 3.5 does not.
    if (Type == "integer")
        return Value.is_number_integer() ||
               (Value.is_number_float() && std::floor(Value.get<double>()) == Value.get<double>());
    return false;
}

}  // namespace detail

// What Value breaks of Schema, empty when nothing; Where names the place in the value. Root
// is the whole schema, for "$ref": "#/$defs/NAME". A keyword the checker does not know is an
// error of its own: the schema cannot come to rely on one that nothing checks.
inline std::string SchemaError(const json& Schema, const json& Value, const json& Root, const std::string& Where = "$")
{
    // This is what makes "additionalProperties": false work: the extra member is checked against
    // the schema false and reported under its own path.
    if (Schema.is_boolean()) return Schema.get<bool>() ? "" : Where + ": no value is allowed here";
    if (!Schema.is_object()) return Where + ": the schema here is neither an object nor a boolean";
    static const std::set<std::string> known = {
        "$schema",  "title", "description",          "$defs", "$ref", "type", "const", "enum", "properties",
        "required", "items", "additionalProperties", "oneOf"};
    for (const auto& [keyword, ignored] : Schema.items())
        if (!known.count(keyword)) return Where + ": the checker does not know the keyword " + keyword;

    if (Schema.contains("$ref")) {
        const std::string ref = Schema["$ref"].get<std::string>();
        const std::string prefix = "#/$defs/";
        if (ref.rfind(prefix, 0) != 0 || !Root.contains("$defs") || !Root["$defs"].contains(ref.substr(prefix.size())))
            return Where + ": cannot follow " + ref;
        // Only an error returns here. When the definition accepts the value, the keywords beside
        // "$ref" are still applied.
        const std::string error = SchemaError(Root["$defs"][ref.substr(prefix.size())], Value, Root, Where);
        if (!error.empty()) return error;
    }
    if (Schema.contains("type")) {
        const json& type = Schema["type"];
        bool any = false;
        if (type.is_string()) any = detail::HasType(Value, type.get<std::string>());
        // With a list of types one match is enough; for a single string this loop runs over an
        // empty array.
        for (const json& one : type.is_array() ? type : json::array())
            any = any || detail::HasType(Value, one.get<std::string>());
        if (!any) return Where + ": " + Value.dump() + " is not of type " + type.dump();
    }
    if (Schema.contains("const") && Value != Schema["const"])
        return Where + ": " + Value.dump() + " is not " + Schema["const"].dump();
    if (Schema.contains("enum")) {
        const json& values = Schema["enum"];
        if (std::find(values.begin(), values.end(), Value) == values.end())
            return Where + ": " + Value.dump() + " is none of " + values.dump();
    }
    // Values of other kinds skip these keywords, so a schema that must reject them has to give
    // "type" as well.
    if (Value.is_object()) {
        for (const json& name : Schema.value("required", json::array()))
            if (!Value.contains(name.get<std::string>())) return Where + ": " + name.get<std::string>() + " is missing";
        const json properties = Schema.value("properties", json::object());
        for (const auto& [name, member] : Value.items()) {
            const std::string where = Where + "." + name;
            // The map is const, and looking up a missing key in a const json is undefined, so
            // contains has to come first.
            if (properties.contains(name)) {
                const std::string error = SchemaError(properties[name], member, Root, where);
                if (!error.empty()) return error;
            } else if (Schema.contains("additionalProperties")) {
                // Only names that "properties" of this same schema object lacks get here; those
                // listed in a referenced definition or a oneOf branch still count as additional.
                const std::string error = SchemaError(Schema["additionalProperties"], member, Root, where);
                if (!error.empty()) return error;
            }
        }
    }
    if (Value.is_array() && Schema.contains("items")) {
        for (size_t i = 0; i < Value.size(); ++i) {
            const std::string error =
                SchemaError(Schema["items"], Value[i], Root, Where + "[" + std::to_string(i) + "]");
            if (!error.empty()) return error;
        }
    }
    if (Schema.contains("oneOf")) {
        // Every branch is tried even after a match, because two matches are an error too. The
        // branches' messages are kept for the case where none matches.
        size_t matched = 0;
        std::string errors;
        for (const json& branch : Schema["oneOf"]) {
            const std::string error = SchemaError(branch, Value, Root, Where);
            if (error.empty()) ++matched;
            else errors += "\n  (" + branch.value("title", "?") + ") " + error;
        }
        if (matched == 0) return Where + ": matches no branch of oneOf:" + errors;
        if (matched > 1) return Where + ": matches " + std::to_string(matched) + " branches of oneOf";
    }
    return "";
}

// Passes the schema as its own root, so its "$defs" can be found from any depth.
inline std::string SchemaError(const json& Schema, const json& Value) { return SchemaError(Schema, Value, Schema); }

// RFC 4648's base64 read back, padding required; "?" for text that is not base64.
inline std::string FromBase64(const std::string& Text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (Text.size() % 4 != 0) return "?";
    std::string bytes;
    // Four characters give 24 bits, cut into three bytes less one for each '='. "bHA=" has the
    // values 27, 7, 0 and padding, so group is 0x6C7000 and the result is "lp".
    for (size_t at = 0; at < Text.size(); at += 4) {
        unsigned group = 0;
        int pad = 0;
        for (size_t i = 0; i < 4; ++i) {
            const char c = Text[at + i];
            const size_t value = alphabet.find(c);
            // Padding may only be the third or fourth character of the last group, and nothing but
            // padding may follow it: "b===" and "bH=A" are both refused.
            if (c == '=' && at + 4 == Text.size() && i >= 2) {
                ++pad;
            } else if (value == std::string::npos || pad > 0) {
                return "?";
            }
            group = (group << 6) | (value == std::string::npos ? 0 : static_cast<unsigned>(value));
        }
        bytes += static_cast<char>(group >> 16);
        if (pad < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (pad < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

}  // namespace quenrel::test
