#include "json/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "encoding/utf8.h"
#include "json/enum.h"
#include "json/writer.h"

namespace {

enum class Color { Red, Green, Blue };
enum class Mode { A, B };
enum class Solo { Only };
enum class Kind { File, Folder, Unknown };

struct Label {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  uint64_t size = 7;
  std::vector<std::string> tags;
  std::optional<std::vector<uint64_t>> ids;
  std::optional<Kind> kind;
  std::optional<Color> tint;
};

// The array form: `b` must be given (it may be null), `c` and `d` may be left off.
struct Pair {
  std::string a;
  std::optional<std::string> b;
  std::optional<uint64_t> c;
  uint64_t d = 0;
};

struct One {
  uint64_t n = 0;
};

struct Holder {
  std::vector<Label> items;
  std::optional<std::string> next;
  Mode mode = Mode::A;
};

struct Text {
  std::string s;
};

// Fields of every kind, some written by the writer's calls (a float, a map, a
// generic value), with fields left out before those always written, in
// declaration order (z, d) and in key order (a, c, d).
struct Mixed {
  std::optional<std::string> z;
  std::optional<uint64_t> d;
  double f = 0.5;
  nlohmann::json q = nlohmann::json::array({1, "x"});
  std::map<std::string, uint64_t> m = {{"k", 1}};
  std::optional<std::string> a;
  std::vector<std::optional<bool>> c;
  int64_t n = -3;
  std::vector<Label> labels;
};

}  // namespace

template <>
struct bm::json::EnumNames<Color> {
  static constexpr std::string_view type_name = "Color";
  static constexpr std::array<std::pair<std::string_view, Color>, 3> values{
      {{"red", Color::Red}, {"green", Color::Green}, {"blue", Color::Blue}}};
};

template <>
struct bm::json::EnumNames<Mode> {
  static constexpr std::string_view type_name = "Mode";
  static constexpr std::array<std::pair<std::string_view, Mode>, 2> values{
      {{"a", Mode::A}, {"b", Mode::B}}};
};

template <>
struct bm::json::EnumNames<Solo> {
  static constexpr std::string_view type_name = "Solo";
  static constexpr std::array<std::pair<std::string_view, Solo>, 1> values{{{"only", Solo::Only}}};
};

template <>
struct bm::json::EnumNames<Kind> {
  static constexpr std::string_view type_name = "Kind";
  static constexpr std::array<std::pair<std::string_view, Kind>, 3> values{
      {{"file", Kind::File}, {"folder", Kind::Folder}, {"unknown", Kind::Unknown}}};
  static constexpr Kind catch_all = Kind::Unknown;
};

template <>
struct bm::json::Record<Label> {
  static constexpr std::string_view type_name = "Label";
  static constexpr auto fields = std::make_tuple(
      required("id", &Label::id), required("name", &Label::name),
      optional("color", &Label::color).null_when_unset(), defaulted("size", &Label::size),
      defaulted("tags", &Label::tags), optional("ids", &Label::ids), optional("kind", &Label::kind),
      optional("tint", &Label::tint));
};

template <>
struct bm::json::Record<Pair> {
  static constexpr std::string_view type_name = "Pair";
  static constexpr auto fields =
      std::make_tuple(required("a", &Pair::a), optional("b", &Pair::b).in_array(),
                      optional("c", &Pair::c), defaulted("d", &Pair::d));
};

template <>
struct bm::json::Record<One> {
  static constexpr std::string_view type_name = "One";
  static constexpr auto fields = std::make_tuple(required("n", &One::n));
};

template <>
struct bm::json::Record<Text> {
  static constexpr std::string_view type_name = "Text";
  static constexpr auto fields = std::make_tuple(required("s", &Text::s));
};

template <>
struct bm::json::Record<Mixed> {
  static constexpr std::string_view type_name = "Mixed";
  static constexpr auto fields =
      std::make_tuple(optional("z", &Mixed::z), optional("d", &Mixed::d), defaulted("f", &Mixed::f),
                      defaulted("q", &Mixed::q), defaulted("m", &Mixed::m),
                      optional("a", &Mixed::a), defaulted("c", &Mixed::c).omit_empty(),
                      defaulted("n", &Mixed::n), defaulted("labels", &Mixed::labels).omit_empty());
};

template <>
struct bm::json::Record<Holder> {
  static constexpr std::string_view type_name = "Holder";
  static constexpr auto fields =
      std::make_tuple(defaulted("items", &Holder::items), optional("next", &Holder::next),
                      defaulted("mode", &Holder::mode));
};

namespace {

// Reads `text` as T and gives back either its compact text or the error.
template <class T>
std::string read(std::string_view text) {
  T v{};
  bm::json::Error e;
  if (!bm::json::from_text(text, v, e)) return e.describe();
  return bm::json::to_text(v);
}

struct Case {
  std::string text;
  std::string want;
};

const std::string kBare = R"({"id":"1","name":"n","color":null,"size":7,"tags":[]})";

TEST(Record, LabelObjectForm) {
  const Case cases[] = {
      {R"({"id":"1","name":"n"})", kBare},
      {R"( { "name" : "n" , "id" : "1" } )", kBare},
      // Unknown keys of every JSON type are skipped with their whole value.
      {R"({"o":{"a":[1,{"b":null}],"c":{}},"id":"1","l":[1,-2.5e3,"s",[]],"s":"x\"}","n":18446744073709551616,)"
       R"("t":true,"f":false,"z":null,"name":"n","e":{}})",
       kBare},
      // Optional: null and absent read the same.
      {R"({"id":"1","name":"n","color":null,"ids":null,"kind":null,"tint":null})", kBare},
      {R"({"id":"1","name":"n","color":"red","size":0,"tags":["a","b"],"ids":[1,2],"kind":"folder","tint":"blue"})",
       R"({"id":"1","name":"n","color":"red","size":0,"tags":["a","b"],"ids":[1,2],"kind":"folder","tint":"blue"})"},
      // Keys match after escapes are resolved.
      {R"({"\u0069d":"1","name":"n"})", kBare},
      // Keys that begin like the next field's, or stop short of it, are other keys.
      {R"({"idx":"9","i":"8","id":"1","nam":"7","name":"n"})", kBare},
      {R"({"id":"1","name)", "EOF while parsing a string at line 1 column 15"},
      // The first absent required key in declaration order is named.
      {R"({"name":"n"})", "missing field `id` at line 1 column 12"},
      {R"({"id":"1"})", "missing field `name` at line 1 column 10"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {"{\"size\":1 \n }  ", "missing field `id` at line 2 column 2"},
      {R"({"Id":"1","name":"n"})", "missing field `id` at line 1 column 21"},
      // A repeated known key, also after null; the place is just after the repeated key.
      {R"({"id":"1","id":"2","name":"n"})", "duplicate field `id` at line 1 column 14"},
      {R"({"color":null,"color":"red","id":"1","name":"n"})",
       "duplicate field `color` at line 1 column 21"},
      {R"({"id":"1","i\u0064":"2"})", "duplicate field `id` at line 1 column 19"},
      // Repeated unknown keys are fine.
      {R"({"x":1,"x":2,"id":"1","name":"n"})", kBare},
      // Defaulted fields and lists refuse null; optional lists take it.
      {R"({"id":"1","name":"n","size":null})",
       "invalid type: null, expected u64 at line 1 column 32"},
      {R"({"id":"1","name":"n","tags":null})",
       "invalid type: null, expected a sequence at line 1 column 32"},
      {R"({"id":"1","name":"n","tags":"a"})",
       "invalid type: string \"a\", expected a sequence at line 1 column 31"},
      {R"({"id":"1","name":"n","tags":["a",2]})",
       "invalid type: integer `2`, expected a string at line 1 column 34"},
      {R"({"id":"1","name":"n","ids":[1,-1]})",
       "invalid value: integer `-1`, expected u64 at line 1 column 32"},
      {R"({"id":7,"name":"n"})", "invalid type: integer `7`, expected a string at line 1 column 7"},
      {R"({"id":"1","name":"n","size":1.0})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 31"},
      // Other JSON values in place of the record.
      {R"("x")", "invalid type: string \"x\", expected struct Label at line 1 column 3"},
      {"null", "invalid type: null, expected struct Label at line 1 column 4"},
      {" 5", "invalid type: integer `5`, expected struct Label at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      // Syntax faults inside the record.
      {R"({"id":"1","name":"n"} x)", "trailing characters at line 1 column 23"},
      {R"({"id":"1","name":"n",})", "trailing comma at line 1 column 22"},
      {R"({"id":"1" "name":"n"})", "expected `,` or `}` at line 1 column 11"},
      {R"({"id":"1","x":[1,})", "expected value at line 1 column 18"},
      {R"({"id":"1","x":{"a" 1}})", "expected `:` at line 1 column 20"},
      {R"({"id":"1","name":"n")", "EOF while parsing an object at line 1 column 20"},
  };
  for (const auto& c : cases) EXPECT_EQ(read<Label>(c.text), c.want) << c.text;
}

// Keys in every order, among them keys that start alike (id and ids, tags
// and tint), read the same record; a key given again anywhere is refused.
// Blanks after the record let the reader match every key at once.
TEST(Record, KeysInEveryOrderReadTheSame) {
  std::vector<std::string> members = {R"("tint":"blue")", R"("ids":[1,2])", R"("name":"n")",
                                      R"("tags":["a"])",  R"("id":"1")",    R"("size":3)"};
  std::sort(members.begin(), members.end());
  const std::string want =
      R"({"id":"1","name":"n","color":null,"size":3,"tags":["a"],"ids":[1,2],"tint":"blue"})";
  const std::string blanks(20, ' ');
  do {
    std::string text = "{";
    for (const std::string& m : members) text += (text.size() > 1 ? "," : "") + m;
    EXPECT_EQ(read<Label>(text + "}"), want) << text;
    EXPECT_EQ(read<Label>(text + "}" + blanks), want) << text;
    for (const std::string& again : members) {
      const std::string key = again.substr(1, again.find('"', 1) - 1);
      EXPECT_EQ(
          read<Label>(text + "," + again + "}" + blanks).rfind("duplicate field `" + key + "`", 0),
          0u)
          << text << " then " << again;
    }
  } while (std::next_permutation(members.begin(), members.end()));
}

TEST(Record, Enumerations) {
  const Case cases[] = {
      {R"({"id":"1","name":"n","tint":"green"})", "green"},
      {R"({"id":"1","name":"n","tint":{"green":null}})", "green"},
      {R"({"id":"1","name":"n","tint":{ "green" : null } })", "green"},
      {R"({"id":"1","name":"n","tint":5})", "expected value at line 1 column 29"},
      {R"({"id":"1","name":"n","tint":true})", "expected value at line 1 column 29"},
      {R"({"id":"1","name":"n","tint":["red"]})", "expected value at line 1 column 29"},
      {R"({"id":"1","name":"n","tint":"Red"})",
       "unknown variant `Red`, expected one of `red`, `green`, `blue` at line 1 column 33"},
      {R"({"id":"1","name":"n","tint":{"pink":null}})",
       "unknown variant `pink`, expected one of `red`, `green`, `blue` at line 1 column 35"},
      {R"({"id":"1","name":"n","tint":{"red":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 36"},
      {R"({"id":"1","name":"n","tint":{"red":null,"x":null}})",
       "expected value at line 1 column 39"},
      {R"({"id":"1","name":"n","tint":{"red":null)",
       "EOF while parsing an object at line 1 column 39"},
      {R"({"id":"1","name":"n","tint":{}})", "expected value at line 1 column 30"},
      {R"({"id":"1","name":"n","tint":{7:null}})",
       "invalid type: integer `7`, expected variant identifier at line 1 column 30"},
      {R"({"id":"1","name":"n","tint":{"red"}})", "expected `:` at line 1 column 35"},
      // A catch-all takes any unknown text, in both forms.
      {R"({"id":"1","name":"n","kind":"symlink"})", "unknown"},
      {R"({"id":"1","name":"n","kind":{"symlink":null}})", "unknown"},
      {R"({"id":"1","name":"n","kind":"file"})", "file"},
      {R"({"id":"1","name":"n","kind":7})", "expected value at line 1 column 29"},
  };
  for (const auto& c : cases) {
    Label v;
    bm::json::Error e;
    std::string got;
    if (!bm::json::from_text(c.text, v, e)) {
      got = e.describe();
    } else if (v.tint) {
      got = bm::json::enum_name(*v.tint);
    } else if (v.kind) {
      got = bm::json::enum_name(*v.kind);
    }
    EXPECT_EQ(got, c.want) << c.text;
  }

  // A defaulted (not optional) enumeration refuses null like any other value.
  EXPECT_EQ(read<Holder>(R"({"mode":null})"), "expected value at line 1 column 9");
  EXPECT_EQ(read<Holder>(R"({"mode":"c"})"),
            "unknown variant `c`, expected `a` or `b` at line 1 column 11");
  EXPECT_EQ(read<Holder>(R"({"mode":"b"})"), R"({"items":[],"mode":"b"})");

  Solo s;
  bm::json::Error e;
  ASSERT_FALSE(bm::json::from_text("\"x\"", s, e));
  EXPECT_EQ(e.describe(), "unknown variant `x`, expected `only` at line 1 column 3");
  EXPECT_EQ(bm::json::to_text(Kind::Unknown), "\"unknown\"");
}

TEST(Record, ArrayForm) {
  const Case cases[] = {
      {R"(["x",null])", R"({"a":"x","d":0})"},
      {R"(["x","y",3,4])", R"({"a":"x","b":"y","c":3,"d":4})"},
      {R"([ "x" , null , null ])", R"({"a":"x","d":0})"},
      {R"([])", "invalid length 0, expected struct Pair with 4 elements at line 1 column 2"},
      {R"(["x"])", "invalid length 1, expected struct Pair with 4 elements at line 1 column 5"},
      {"[\"x\"\n ]", "invalid length 1, expected struct Pair with 4 elements at line 2 column 2"},
      {R"(["x", null, 3, 4, 5])", "trailing characters at line 1 column 19"},
      {R"(["x",null,3,4,])", "trailing comma at line 1 column 15"},
      {R"([7,null])", "invalid type: integer `7`, expected a string at line 1 column 2"},
      {R"(["x",null,-3])", "invalid value: integer `-3`, expected u64 at line 1 column 12"},
      {R"(["x",null)", "EOF while parsing a list at line 1 column 9"},
  };
  for (const auto& c : cases) EXPECT_EQ(read<Pair>(c.text), c.want) << c.text;

  EXPECT_EQ(read<One>("[]"),
            "invalid length 0, expected struct One with 1 element at line 1 column 2");
  EXPECT_EQ(read<One>("[5]"), R"({"n":5})");
  // Array form of a record with optional fields only.
  EXPECT_EQ(read<Label>(R"(["1","n"])"), kBare);
}

TEST(Record, NestedRecordsPlaceTheirErrorAtTheInnerEnd) {
  const Case cases[] = {
      {R"({"items":[{"id":"1","name":"n"}],"next":null})",
       R"({"items":[{"id":"1","name":"n","color":null,"size":7,"tags":[]}],"mode":"a"})"},
      {R"({"items":[{"id":"1"}],"next":"c"})", "missing field `name` at line 1 column 20"},
      {R"({"items":[{"id":"1","name":"n"},{"name":"m"} ,{}]})",
       "missing field `id` at line 1 column 44"},
      {R"({"items":[["1"]]})",
       "invalid length 1, expected struct Label with 8 elements at line 1 column 15"},
      {R"({"items":null})", "invalid type: null, expected a sequence at line 1 column 13"},
      {R"({"items":[],"items":[]})", "duplicate field `items` at line 1 column 19"},
      {R"({"next":"a","next":null})", "duplicate field `next` at line 1 column 18"},
  };
  for (const auto& c : cases) EXPECT_EQ(read<Holder>(c.text), c.want) << c.text;
}

TEST(Record, MapsAndLists) {
  using Map = std::map<std::string, uint64_t>;
  EXPECT_EQ(read<Map>(R"({"b":1,"a":2,"b":3})"), R"({"a":2,"b":3})");
  EXPECT_EQ(read<Map>(R"({"a":"x"})"),
            "invalid type: string \"x\", expected u64 at line 1 column 8");
  EXPECT_EQ(read<Map>("[]"), "invalid type: sequence, expected a map at line 1 column 0");
  EXPECT_EQ(read<Map>("{\"a\":1,}"), "trailing comma at line 1 column 8");
  using List = std::vector<std::optional<uint64_t>>;
  EXPECT_EQ(read<List>("[1,null, 2]"), "[1,null,2]");
  EXPECT_EQ(read<List>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(read<List>("[1,2"), "EOF while parsing a list at line 1 column 4");
  // A record error inside a list element is placed where that element ends.
  using Labels = std::vector<Label>;
  EXPECT_EQ(read<Labels>(R"([{"id":"1"} , {}])"), "missing field `name` at line 1 column 11");
}

TEST(Record, NestingLimitCountsRecordLevels) {
  // A record at the first level, then 126 more arrays inside an unknown key: 127 levels.
  std::string ok =
      "{\"x\":" + std::string(126, '[') + std::string(126, ']') + ",\"id\":\"1\",\"name\":\"n\"}";
  EXPECT_EQ(read<Label>(ok), kBare);
  std::string deep = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(read<Label>(deep), "recursion limit exceeded at line 1 column 132");
}

TEST(Record, WriterKeepsDeclarationOrder) {
  Label l;
  l.id = "b";
  l.name = "\xd0\xb8\xd0\xbc\xd1\x8f";
  l.tags = {"x"};
  l.kind = Kind::Folder;
  // `color` is written as null when unset; `ids` and `tint` are left out.
  EXPECT_EQ(bm::json::to_text(l),
            "{\"id\":\"b\",\"name\":\"\xd0\xb8\xd0\xbc\xd1\x8f\",\"color\":null,\"size\":7,"
            "\"tags\":[\"x\"],"
            "\"kind\":\"folder\"}");
  EXPECT_EQ(bm::json::to_pretty_text(l),
            "{\n  \"id\": \"b\",\n  \"name\": \"\xd0\xb8\xd0\xbc\xd1\x8f\",\n  \"color\": null,\n"
            "  \"size\": 7,\n  \"tags\": [\n    \"x\"\n  ],\n  \"kind\": \"folder\"\n}");
  // As a generic value the keys come out sorted.
  EXPECT_EQ(bm::json::dump(bm::json::to_value(l)),
            "{\"color\":null,\"id\":\"b\",\"kind\":\"folder\",\"name\":"
            "\"\xd0\xb8\xd0\xbc\xd1\x8f\",\"size\":7,"
            "\"tags\":[\"x\"]}");
  Pair p{"a", std::nullopt, 3, 0};
  EXPECT_EQ(bm::json::to_text(p), R"({"a":"a","c":3,"d":0})");
}

TEST(Record, WrittenTextReadsBack) {
  Label l;
  l.id = "q\"\\\n";
  l.name = "n";
  l.color = "";
  l.size = UINT64_MAX;
  l.ids = std::vector<uint64_t>{};
  l.tint = Color::Blue;
  std::string text = bm::json::to_text(l);
  EXPECT_EQ(read<Label>(text), text);
}

// The compact text of a string field is the writer's escaped text, for every
// byte that stops a plain run at every place of texts up to five words long,
// next to each other, and in texts long enough to go through the writer; the
// writer's text stays clean exactly when the field's text is UTF-8.
TEST(Record, CompactStringsAreTheWritersEscapedText) {
  const unsigned char probes[] = {0x00, 0x01, 0x1F, 0x20, '"', '\\', 0x7F, 0x80, 0xD0, 0xFF};
  std::vector<std::string> texts;
  for (size_t len = 0; len <= 40; ++len) {
    texts.emplace_back(len, 'a');
    for (size_t pos = 0; pos < len; ++pos) {
      for (unsigned char probe : probes) {
        std::string s(len, 'a');
        s[pos] = static_cast<char>(probe);
        if (pos + 1 < len) s[pos + 1] = '\n';
        texts.push_back(s);
      }
    }
  }
  std::string all;
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  texts.push_back(all);
  for (size_t len : {511, 512, 513, 2000}) {
    std::string s(len, 'b');
    s[len / 2] = '"';
    s[len - 1] = '\x01';
    texts.push_back(s);
    texts.push_back(std::string(len, '\\'));
  }
  for (const std::string& s : texts) {
    std::string want = "{\"s\":";
    bm::json::write_escaped(want, s);
    want += "}";
    bm::json::Writer w;
    bm::json::Codec<Text>::write(w, Text{s});
    EXPECT_EQ(w.str(), want) << testing::PrintToString(s);
    EXPECT_EQ(w.text_clean(), bm::is_utf8(s)) << testing::PrintToString(s);
  }
}

// Compact records, in declaration order and with sorted keys, give the text
// of the writer's calls one by one: the pretty text without its blanks, and
// the generic value's text.
TEST(Record, CompactRecordsWriteTheTextOfTheCalls) {
  for (int set = 0; set < 32; ++set) {
    Mixed v;
    if (set & 1) v.z = "zz";
    if (set & 2) v.d = 0;
    if (set & 4) v.a = "a\"\n";
    if (set & 8) v.c = {true, std::nullopt, false};
    if (set & 16) {
      v.labels.resize(2);
      v.labels[1].id = "l";
      v.labels[1].kind = Kind::Folder;
      v.q = nlohmann::json::object({{"y", nullptr}, {"b", 1.5}});
      v.m.clear();
    }
    SCOPED_TRACE(set);
    std::string squeezed;
    for (char c : bm::json::to_pretty_text(v)) {
      if (c != ' ' && c != '\n') squeezed += c;
    }
    EXPECT_EQ(bm::json::to_text(v), squeezed);
    bm::json::Writer sorted{bm::json::Writer::SortedKeys{}};
    bm::json::Codec<Mixed>::write(sorted, v);
    EXPECT_EQ(sorted.str(), bm::json::dump(bm::json::to_value(v)));
    // Records as members and items of the writer's own containers.
    bm::json::Writer w;
    w.begin_array();
    bm::json::Codec<Mixed>::write(w, v);
    w.begin_object();
    w.key("v");
    bm::json::Codec<Mixed>::write(w, v);
    w.key("after");
    w.u64(1);
    w.end_object();
    w.end_array();
    EXPECT_EQ(w.str(), "[" + squeezed + ",{\"v\":" + squeezed + ",\"after\":1}]");
  }
}

TEST(Record, CompactRecordsTellWhetherTheirTextIsClean) {
  const std::pair<std::string, bool> cases[] = {
      {"\xd0\xb6\xf0\x9f\x98\x80", true},
      {std::string("\0", 1), true},
      {"a\xff", false},
      {"\xe2\x82", false},
      {std::string(600, '\xd0') + "\xb6", false},
      {std::string(300, 'x') + std::string(300, ' ') + "\xd0\xb6", true},
  };
  for (const auto& [s, clean] : cases) {
    bm::json::Writer w;
    w.begin_array();
    bm::json::Codec<Text>::write(w, Text{s});
    w.end_array();
    EXPECT_EQ(w.text_clean(), clean) << testing::PrintToString(s);
  }
}

}  // namespace
