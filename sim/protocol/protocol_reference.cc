// Walks the protocol schema's definitions and writes each as a section with a table of its keys.
#include "sim/protocol/protocol_reference.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <vector>

namespace kestrava::sim {

using nlohmann::ordered_json;

namespace {

constexpr std::string_view kDefPrefix = "#/$defs/";

// anchor is the link target GitHub gives a heading: lower case, punctuation dropped, spaces as
// hyphens.
std::string anchor(std::string_view heading) {
  std::string out;
  for (const char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') {
      out += static_cast<char>(std::tolower(u));
    } else if (c == ' ') {
      out += '-';
    }
  }
  return out;
}

// cell makes a text safe inside a table cell.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '|') out += '\\';
    out += c == '\n' ? ' ' : c;
  }
  return out;
}

std::string text(const ordered_json& schema, const char* key) {
  const auto it = schema.find(key);
  return it != schema.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class Renderer {
 public:
  explicit Renderer(const ordered_json& schema) : defs_(schema.at("$defs")) {}

  std::string title(const ordered_json& refSchema) const {
    const auto def = defs_.find(name(refSchema));
    return def != defs_.end() ? text(*def, "title") : name(refSchema);
  }

  std::string link(const ordered_json& refSchema) const {
    const std::string shown = title(refSchema);
    return fmt::format("[{}](#{})", shown, anchor(shown));
  }

  // kind names the value a property schema allows, in words, with links to definitions.
  std::string kind(const ordered_json& schema) const {
    if (schema.contains("$ref")) return link(schema);
    if (schema.contains("then") && schema.at("if").value("minProperties", 0) == 1) {
      return "an empty dictionary, or " + kind(schema.at("then"));
    }
    if (schema.contains("not")) return "not allowed";
    if (const auto any = schema.find("anyOf"); any != schema.end()) return joined(*any, " or ");
    if (const auto all = schema.find("allOf"); all != schema.end()) return joined(*all, "; ");
    const std::string type = text(schema, "type");
    if (type == "string") {
      std::string out = "text";
      if (const auto values = schema.find("enum"); values != schema.end()) {
        out += ": ";
        for (std::size_t i = 0; i < values->size(); ++i) {
          out += fmt::format("{}`\"{}\"`", i == 0 ? "" : ", ", (*values)[i].get<std::string>());
        }
      }
      return out;
    }
    if (type == "array") {
      if (const auto items = schema.find("items"); items != schema.end()) {
        return "array of " + kind(*items);
      }
      if (const auto first = schema.find("prefixItems"); first != schema.end()) {
        return "first item: " + kind(first->at(0));
      }
      return "array";
    }
    if (type == "object") {
      return schema.value("maxProperties", -1) == 0 ? "an empty dictionary" : "dictionary";
    }
    return type.empty() ? "any" : type;
  }

  // keysTable lists the keys of an object schema: its own, or those it reads under a condition
  // ("then" or "else"), with the keys it needs.
  std::string keysTable(const ordered_json& schema) const {
    const ordered_json* fields = &schema;
    for (const char* branch : {"then", "else"}) {
      if (!schema.contains("properties") && schema.contains(branch)) fields = &schema.at(branch);
    }
    const auto properties = fields->find("properties");
    if (properties == fields->end()) return {};
    const ordered_json required = fields->value("required", ordered_json::array());
    std::string rows;
    // Keys the schema refuses, listed after the table by what it says of them.
    std::vector<std::pair<std::string, std::string>> refused;  // description, keys
    for (const auto& [key, property] : properties->items()) {
      const std::string about = text(property, "description");
      if (property.contains("not")) {
        auto group = std::find_if(refused.begin(), refused.end(),
                                  [&](const auto& g) { return g.first == about; });
        if (group == refused.end()) group = refused.insert(refused.end(), {about, ""});
        group->second += fmt::format("{}`{}` ({})", group->second.empty() ? "" : ", ", key,
                                     text(property, "title"));
        continue;
      }
      const bool needed = std::find(required.begin(), required.end(), key) != required.end();
      rows += fmt::format("| `{}` | {} | {} | {} |\n", key, cell(kind(property)),
                          needed ? "yes" : "", cell(about));
    }
    std::string out;
    if (!rows.empty()) {
      out = "| Key | Value | Needed | What the watch does |\n|---|---|---|---|\n" + rows + "\n";
    }
    for (const auto& [about, keys] : refused) {
      out += fmt::format("Not allowed: {}. {}\n\n", keys, about);
    }
    return out;
  }

  std::string section(const std::string& heading, const ordered_json& def) const {
    std::string out = fmt::format("### {}\n\n", heading);
    if (const std::string about = text(def, "description"); !about.empty()) {
      out += about + "\n\n";
    }
    return out + keysTable(def);
  }

  // chain follows an if/then/else chain of definitions: each step's condition and definition.
  static std::vector<std::pair<const ordered_json*, const ordered_json*>> chain(
      const ordered_json& schema) {
    std::vector<std::pair<const ordered_json*, const ordered_json*>> out;
    const ordered_json* link = &schema;
    for (;;) {
      if (link->contains("$ref")) out.emplace_back(nullptr, link);
      if (!link->contains("if")) break;
      out.emplace_back(&link->at("if"), &link->at("then"));
      if (!link->contains("else")) break;
      link = &link->at("else");
    }
    return out;
  }

  // keysOf lists the keys a dispatch condition requires ("required", or an "anyOf" of them).
  static std::string keysOf(const ordered_json& condition) {
    std::vector<std::string> keys;
    auto add = [&](const ordered_json& c) {
      for (const auto& key : c.value("required", ordered_json::array())) {
        keys.push_back(fmt::format("`{}`", key.get<std::string>()));
      }
    };
    add(condition);
    for (const auto& c : condition.value("anyOf", ordered_json::array())) add(c);
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) out += (i == 0 ? "" : " or ") + keys[i];
    return out;
  }

  static std::string name(const ordered_json& refSchema) {
    const std::string target = text(refSchema, "$ref");
    return target.substr(std::min(target.size(), kDefPrefix.size()));
  }

  const ordered_json& def(const ordered_json& refSchema) const { return defs_.at(name(refSchema)); }

  // refsIn lists the definitions schema refers to, at any depth, in order.
  static std::vector<std::string> refsIn(const ordered_json& schema) {
    std::vector<std::string> out;
    if (schema.is_object() && schema.contains("$ref")) out.push_back(name(schema));
    if (schema.is_structured()) {
      for (const auto& child : schema) {
        for (std::string& found : refsIn(child)) out.push_back(std::move(found));
      }
    }
    return out;
  }

  const ordered_json& defs() const { return defs_; }

 private:
  std::string joined(const ordered_json& schemas, std::string_view separator) const {
    std::string out;
    for (std::size_t i = 0; i < schemas.size(); ++i) {
      if (i > 0) out += separator;
      out += kind(schemas[i]);
    }
    return out;
  }

  const ordered_json& defs_;
};

}  // namespace

std::string protocolReference(const ordered_json& schema) {
  const Renderer r(schema);
  const ordered_json& defs = r.defs();
  std::string out = fmt::format(
      "# {}\n\n"
      "<!-- Generated by `kestrava-sim --protocol-doc` from the protocol schema, as is "
      "protocol.schema.json by `kestrava-sim --protocol-schema`; both come from "
      "sim/protocol/protocol_catalogue.cc. Do not edit: refresh both with "
      "scripts/protocol-docs.sh. -->\n\n"
      "{}\n\n"
      "The same as JSON Schema (draft 2020-12): [protocol.schema.json](protocol.schema.json). "
      "How a phone app's CI validates against it: [protocol-check.md](protocol-check.md).\n\n",
      text(schema, "title"), text(schema, "description"));

  const ordered_json& messages = defs.at("phoneMessage");
  out += fmt::format("## Messages the phone sends\n\n{}\n\n", text(messages, "description"));
  out += "| Order | Holding | Message |\n|---|---|---|\n";
  const auto dispatch = Renderer::chain(messages);
  for (std::size_t i = 0; i < dispatch.size(); ++i) {
    out += fmt::format("| {} | {} | {} |\n", i + 1, Renderer::keysOf(*dispatch[i].first),
                       r.link(*dispatch[i].second));
  }
  out += "\n";
  for (const auto& [condition, target] : dispatch) {
    out += r.section(r.title(*target), r.def(*target));
  }

  const ordered_json& exchange = defs.at("exchange");
  out += fmt::format("## Requests and replies\n\n{}\n\n", text(exchange, "description"));
  for (const auto& [condition, target] : Renderer::chain(exchange)) {
    const ordered_json& def = r.def(*target);
    const ordered_json& request = def.at("properties").at("request");
    const ordered_json& reply = def.at("properties").at("reply");
    out += fmt::format("### {}\n\nRequest: {}\n\nReply: {}\n\n", text(def, "title"),
                       text(request, "description"), text(reply, "description"));
    out += r.keysTable(reply);
  }

  // The records: the dictionaries the messages and replies refer to, and those they refer to;
  // the value kinds: every other definition. Both in the schema's order.
  std::set<std::string> shown{"phoneMessage", "exchange"};
  std::vector<std::string> followed;
  for (const auto& [condition, target] : dispatch) followed.push_back(Renderer::name(*target));
  for (const auto& [condition, target] : Renderer::chain(exchange)) {
    followed.push_back(Renderer::name(*target));
  }
  shown.insert(followed.begin(), followed.end());
  std::set<std::string> records;
  for (std::size_t i = 0; i < followed.size(); ++i) {
    for (const std::string& name : Renderer::refsIn(defs.at(followed[i]))) {
      if (shown.contains(name) || records.contains(name)) continue;
      if (text(defs.at(name), "type") != "object") continue;
      records.insert(name);
      followed.push_back(name);
    }
  }
  std::string recordSections, kinds;
  for (const auto& [name, def] : defs.items()) {
    if (records.contains(name)) {
      recordSections += r.section(text(def, "title"), def);
    } else if (!shown.contains(name)) {  // a value kind
      kinds += fmt::format("### {}\n\n{}\n\n", text(def, "title"), text(def, "description"));
    }
  }
  out += "## Records\n\n" + recordSections;
  out += "## Value kinds\n\nThe readings the watch applies to a key's value.\n\n" + kinds;
  while (out.ends_with("\n\n")) out.pop_back();
  return out;
}

}  // namespace kestrava::sim
