/*
 * Lets scripts set up the device's system and user fonts, make font adapters of their own and edit
 * text in buffers. Functions copy what they need from the Lua arguments, clear the stack and only
 * then act, so an argument must not be read later. An adapter object holds a shared pointer, so a
 * script and the device context can work on the same adapter, while a text buffer belongs to its
 * script object alone. Buffer methods take the text out, run it through the plain string functions
 * at the end and store the result. Those functions work on double-byte text and must be entered at
 * a character boundary.
 */
#include "script/rk_script_font.h"

#include <boost/make_shared.hpp>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "font/directx_font/rk_directx_outline_font.h"
#include "font/directx_font/rk_poly_font.h"
#include "font/rk_font.h"
#include "host/text.h"
#include "kernel/rk_device_context.h"
#include "script/rk_lua_arg.h"
#include "script/rk_lua_guard.h"

namespace rk::script {

// Objects of this class hold a FontAdapterHolder, not the adapter itself, so they must be read
// back as that holder type.
const LuaClass kFontAdapterClass{"rk::font::FontAdapter"};

namespace {

// Also serves as a template argument of the collector below, so it has to be an object with a
// fixed address and not a local.
const LuaClass kStringBufferClass{"rk::script::StringBuffer"};
using StringBuffer = std::vector<char>;

// Slot numbers in the device context, used for its fonts as well as for its font adapters.
constexpr int kSystemFont = 0, kUserFont = 2;
// The face of the stock system font, the adapters' default face.
constexpr const char* kDefaultFace = "System";

// Points at the device context's own shared pointer and adds no reference, so use the result at
// once and do not keep it. A missing context and an empty slot both give null.
const boost::shared_ptr<font::RKFont>* deviceFont(int index) {
  DeviceContext* context = DeviceContext::getInstance();
  if (!context || !context->font(index)) return nullptr;
  return &context->font(index);
}

// The adapter installed in the system font (font 0); empty when there is none.
boost::shared_ptr<font::FontAdapter> systemFontAdapter() {
  const auto* font = deviceFont(kSystemFont);
  return font ? (*font)->adapter() : boost::shared_ptr<font::FontAdapter>();
}

// ------------------------------------------------------------------ globals

int lua_setSystenFontSizePt(lua_State* L) {
  const int points = toIntArg(L, 1);
  lua_settop(L, 0);
  if (const auto* font = deviceFont(kSystemFont)) (*font)->setFontSizePt(points);
  return 0;
}

// Sets the user font as well as the system font, whereas the version in points touches the system
// font only. Each slot is tested by itself, so one that is empty does not stop the other.
int lua_setSystenFontSizePx(lua_State* L) {
  const int pixels = toIntArg(L, 1);
  lua_settop(L, 0);
  if (const auto* font = deviceFont(kSystemFont)) (*font)->setFontSizePx(pixels);
  if (const auto* font = deviceFont(kUserFont)) (*font)->setFontSizePx(pixels);
  return 0;
}

// Sets the name only; changeFont is not called here, and scripts reach it through
// changeSystemFont.
int lua_setSystemFontNamme(lua_State* L) {
  const std::string face = toTextOrEmpty(L, 1);
  lua_settop(L, 0);
  if (auto adapter = systemFontAdapter()) adapter->setFontName(face.c_str());
  return 0;
}

// Without an adapter there is no value at all, which differs from the false that changeFont may
// answer.
int lua_changeSystemFont(lua_State* L) {
  lua_settop(L, 0);
  auto adapter = systemFontAdapter();
  if (!adapter) return 0;
  lua_pushboolean(L, adapter->changeFont());
  return 1;
}

// The arguments pick the kind of adapter. ("A", 24) gives an FFontAdapter with pen 1 and quality
// 1; ("A", 24, 2) gives an outline font with pen 2; ("A", 24, 2, 4) adds quality 4. (nil, 24)
// gives an FFontAdapter with the default face and pen 0, and later arguments are then ignored.
int lua_createFontAdapter(lua_State* L) {
  // Counted before the stack is cleared. An explicit nil counts too, so a nil third argument still
  // selects the outline font.
  const int given = lua_gettop(L);
  std::string face = kDefaultFace;
  int pixels = 0, pen = 1, quality = 1;
  bool outline = false;
  if (given >= 1 && lua_isnil(L, 1)) {
    pixels = toIntArg(L, 2);
    pen = 0;
  } else {
    face = toTextOrEmpty(L, 1);
    pixels = toIntArg(L, 2);
    if (given >= 3) {
      pen = toIntArg(L, 3);
      outline = true;
      if (given >= 4) quality = toIntArg(L, 4);
    }
  }
  lua_settop(L, 0);
  FontAdapterHolder adapter;
  if (outline)
    adapter = boost::make_shared<font::DirectXOutlineFont>();
  else
    adapter = boost::make_shared<font::FFontAdapter>();
  adapter->setQuarity(quality);
  adapter->setFontSizePx(pixels);
  adapter->setPenSize(pen);
  // Comes after quality, size and pen, so that the adapter already has them when it is set up with
  // the face. The answer is not looked at here: the object is pushed either way.
  adapter->initUpdate(face.c_str());
  return pushFontAdapterObject(L, adapter);
}

// The name is read and not used.
int lua_changeUserFont(lua_State* L) {
  const int pixels = toIntArg(L, 2);
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  if (!context || !context->fontAdapter(kUserFont)) return 0;
  const auto& adapter = context->fontAdapter(kUserFont);
  // The size is set before changeFont, so that the change is made with the new size.
  adapter->setFontSizePx(pixels);
  adapter->changeFont();
  return 0;
}

int lua_createStringBuffer(lua_State* L);

// The script gets the device's own adapter, not a copy, so what it sets through the object also
// reaches the user font. An empty slot gives no value.
int lua_getUserFontAdapter(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  return context ? pushFontAdapterObject(L, context->fontAdapter(kUserFont)) : 0;
}

int lua_getSystemFontAdapter(lua_State* L) {
  lua_settop(L, 0);
  DeviceContext* context = DeviceContext::getInstance();
  return context ? pushFontAdapterObject(L, context->fontAdapter(kSystemFont)) : 0;
}

// ----------------------------------------------------------- adapter object

// The object's adapter, or null after reporting the method.
font::FontAdapter* adapterArg(lua_State* L, const char* method) {
  auto* holder = toLuaObject<FontAdapterHolder>(L, 1, kFontAdapterClass);
  // An object whose holder is empty is treated like a wrong object, so the methods need only one
  // null test.
  if (holder && *holder) return holder->get();
  reportNullObject((std::string("rk::script::`anonymous-namespace'::lua_FontAdapter_") + method).c_str());
  return nullptr;
}

// A wrong object gives no value, while a valid one gives the adapter's own true or false.
int lua_FontAdapter_initUpdate(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "initUpdate");
  const std::string face = toTextOrEmpty(L, 2);
  lua_settop(L, 0);
  if (!adapter) return 0;
  lua_pushboolean(L, adapter->initUpdate(face.c_str()));
  return 1;
}

int lua_FontAdapter_setFontSize(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "setFontSize");
  const int pixels = toIntArg(L, 2);
  lua_settop(L, 0);
  if (adapter) adapter->setFontSizePx(pixels);
  return 0;
}

int lua_FontAdapter_setFontName(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "setFontName");
  const std::string face = toTextOrEmpty(L, 2);
  lua_settop(L, 0);
  if (adapter) adapter->setFontName(face.c_str());
  return 0;
}

// Two cases look alike to a script: a wrong object returns nothing, and an adapter without a name
// returns an explicit nil.
int lua_FontAdapter_getFontName(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "getFontName");
  lua_settop(L, 0);
  if (!adapter) return 0;
  const char* name = adapter->getFontName();
  if (name)
    lua_pushstring(L, name);
  else
    lua_pushnil(L);
  return 1;
}

int lua_FontAdapter_changeFont(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "changeFont");
  lua_settop(L, 0);
  if (!adapter) return 0;
  lua_pushboolean(L, adapter->changeFont());
  return 1;
}

int lua_FontAdapter_setPenSize(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "setPenSize");
  const int pen = toIntArg(L, 2);
  lua_settop(L, 0);
  if (adapter) adapter->setPenSize(pen);
  return 0;
}

int lua_FontAdapter_setQuarity(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "setQuarity");
  const int quality = toIntArg(L, 2);
  lua_settop(L, 0);
  // Zero is replaced by 1, the same quality that lua_createFontAdapter starts from. Other values
  // pass unchanged.
  if (adapter) adapter->setQuarity(quality == 0 ? 1 : quality);
  return 0;
}

// Measures the text from position 0, 0 and returns width, then height.
int lua_FontAdapter_calcSize(lua_State* L) {
  font::FontAdapter* adapter = adapterArg(L, "calcSize");
  const std::string text = toTextOrEmpty(L, 2);
  lua_settop(L, 0);
  if (!adapter) return 0;
  font::FontRect rect;
  adapter->calcSize(&rect, 0, 0, text.c_str());
  // Widened to double before subtracting, and made positive so that the order of the edges does
  // not matter: left 10 and right 4 give 6.
  lua_pushnumber(L, std::abs(static_cast<double>(rect.right) - rect.left));
  lua_pushnumber(L, std::abs(static_cast<double>(rect.bottom) - rect.top));
  return 2;
}

// The null pair must stay last, since the list is passed to pushLuaObject without a count.
const NamedBinding kAdapterMethods[] = {
    {"initUpdate", guarded<lua_FontAdapter_initUpdate>}, {"setFontSize", guarded<lua_FontAdapter_setFontSize>},
    {"setFontName", guarded<lua_FontAdapter_setFontName>}, {"getFontName", guarded<lua_FontAdapter_getFontName>},
    {"changeFont", guarded<lua_FontAdapter_changeFont>},   {"setPenSize", guarded<lua_FontAdapter_setPenSize>},
    {"setQuarity", guarded<lua_FontAdapter_setQuarity>},   {"calcSize", guarded<lua_FontAdapter_calcSize>},
    {nullptr, nullptr},
};

// ------------------------------------------------------------ string buffer

StringBuffer* bufferArg(lua_State* L, const char* method) {
  // Only the method's short name is passed in; the full name for the report is put together when
  // the lookup fails.
  auto* buffer = toLuaObject<StringBuffer>(L, 1, kStringBufferClass);
  if (!buffer) reportNullObject((std::string("rk::script::`anonymous-namespace'::lua_StringBuffer_") + method).c_str());
  return buffer;
}

// A buffer is empty (no text: get gives nil) or holds its text and one zero
// byte after it. What a script's text holds past a zero byte is never read,
// so it is not kept.
std::string_view keptPart(std::string_view text) { return text.substr(0, text.find('\0')); }

// The text the buffer holds.
std::string textOf(const StringBuffer& buffer) {
  // The last byte is the closing zero and is left out: a buffer of 4 bytes gives 3 characters. A
  // buffer with no text and one holding empty text both give an empty string here.
  return buffer.empty() ? std::string() : std::string(buffer.data(), buffer.size() - 1);
}

// Room for `size` bytes, growing by doubling so that adding in a loop stays
// linear. It throws before anything changes, so a buffer whose growth fails
// keeps its text.
void reserveFor(StringBuffer& buffer, std::size_t size) {
  if (size <= buffer.capacity()) return;
  // With a capacity of 16, a need of 17 reserves 32 and a need of 100 reserves 100. The doubled
  // size is capped at what a vector can hold.
  buffer.reserve(std::max(size, std::min(buffer.capacity() * 2, buffer.max_size())));
}

// The text must not point into the buffer itself, because the reserve can move the bytes it refers
// to. Storing an empty text leaves one zero byte, so get then gives an empty string and not nil.
void store(StringBuffer& buffer, std::string_view text) {
  text = keptPart(text);
  reserveFor(buffer, text.size() + 1);
  buffer.assign(text.begin(), text.end());
  buffer.push_back('\0');
}

// Appends in place: the text already held is not copied again.
void append(StringBuffer& buffer, std::string_view text) {
  text = keptPart(text);
  // Adding "cd" to "ab" starts from 3 bytes, so end is 2; room for 5 is reserved, the old zero
  // byte is cut off, and the new text and a new zero follow. As in store, the added text must come
  // from outside the buffer.
  const std::size_t end = buffer.empty() ? 0 : buffer.size() - 1;  // where the zero byte is
  reserveFor(buffer, end + text.size() + 1);
  buffer.resize(end);
  buffer.insert(buffer.end(), text.begin(), text.end());
  buffer.push_back('\0');
}

// A string or number argument's bytes; false for any other value.
bool valueText(lua_State* L, int index, std::string* out) {
  const int type = lua_type(L, index);
  // Checked first because lua_tolstring answers null for other types. For a number it also turns
  // the stack value itself into a string. When this returns false, the output text is left as it
  // was.
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
  std::size_t size = 0;
  const char* text = lua_tolstring(L, index, &size);
  out->assign(text, size);
  return true;
}

// Removes the closing zero byte too, which puts the buffer back in the state where get gives nil.
int lua_StringBuffer_clear(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "clear");
  lua_settop(L, 0);
  if (buffer) buffer->clear();
  return 0;
}

int lua_StringBuffer_get(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "get");
  lua_settop(L, 0);
  if (!buffer) return 0;
  if (buffer->empty())
    lua_pushnil(L);
  else
    lua_pushstring(L, buffer->data());
  return 1;
}

int lua_StringBuffer_set(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "set");
  std::string text;
  // The result is ignored on purpose of the rule here: nil or a table leaves text empty, so the
  // buffer then holds an empty string. Only clear brings it back to holding none.
  valueText(L, 2, &text);
  lua_settop(L, 0);
  if (buffer) store(*buffer, text);
  return 0;
}

int lua_StringBuffer_convertZenkaku(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "convertZenkaku");
  lua_settop(L, 0);
  // A buffer with no text comes out holding an empty string, so get changes from nil to "" after
  // this call.
  if (buffer) store(*buffer, string_buffer::convertZenkaku(textOf(*buffer)));
  return 0;
}

int lua_StringBuffer_add(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "add");
  std::string text;
  const bool given = valueText(L, 2, &text);
  lua_settop(L, 0);
  // A value that is neither string nor number leaves the buffer alone, unlike in set. Adding an
  // empty string to a buffer with no text makes it hold an empty one.
  if (buffer && given) append(*buffer, text);
  return 0;
}

// A buffer with no text stays that way. Removing the only character leaves an empty string, not
// nil.
int lua_StringBuffer_pop(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "pop");
  lua_settop(L, 0);
  if (!buffer || buffer->empty()) return 0;
  const std::string text = textOf(*buffer);
  if (!text.empty()) store(*buffer, string_buffer::pop(text));
  return 0;
}

// Not to be repeated on the same text: the marks from the first run do not end the leading zeros,
// so a second run adds another mark before each of them.
int lua_StringBuffer_convertScoreString(lua_State* L) {
  StringBuffer* buffer = bufferArg(L, "convertScoreString");
  lua_settop(L, 0);
  if (buffer) store(*buffer, string_buffer::convertScoreString(textOf(*buffer)));
  return 0;
}

const NamedBinding kBufferMethods[] = {
    {"clear", guarded<lua_StringBuffer_clear>},
    {"get", guarded<lua_StringBuffer_get>},
    {"set", guarded<lua_StringBuffer_set>},
    {"convertZenkaku", guarded<lua_StringBuffer_convertZenkaku>},
    {"add", guarded<lua_StringBuffer_add>},
    {"pop", guarded<lua_StringBuffer_pop>},
    {"convertScoreString", guarded<lua_StringBuffer_convertScoreString>},
    {nullptr, nullptr},
};

// Starts without text, so get gives nil until something is stored. The collector named here
// deletes the vector.
int lua_createStringBuffer(lua_State* L) {
  lua_settop(L, 0);
  return pushLuaObject(L, new StringBuffer(), kStringBufferClass, kBufferMethods,
                       guardedCollector<lua_gcDeleteObject<StringBuffer, kStringBufferClass>>);
}

// Both bytes must be inside the text, so a lead byte at the very end counts as a single character.
// The answer holds only if i is where a character starts.
bool isDoubleByteAt(const std::string& text, std::size_t i) {
  return i + 1 < text.size() && host::text::isLeadByte(static_cast<unsigned char>(text[i])) &&
         host::text::isTrailByte(static_cast<unsigned char>(text[i + 1]));
}

// The strings are the names scripts use, so their spelling is part of the interface: changing one
// breaks the scripts that call it.
const LuaFunctionPair kFontFunctions[] = {
    {guarded<lua_setSystenFontSizePt>, "setSystenFontSizePt"},
    {guarded<lua_setSystenFontSizePx>, "setSystenFontSizePx"},
    {guarded<lua_setSystemFontNamme>, "setSystemFontNamme"},
    {guarded<lua_changeSystemFont>, "changeSystemFont"},
    {guarded<lua_createFontAdapter>, "createFontAdapter"},
    {guarded<lua_changeUserFont>, "changeUserFont"},
    {guarded<lua_createStringBuffer>, "createStringBuffer"},
    {guarded<lua_getUserFontAdapter>, "getUserFontAdapter"},
    {guarded<lua_getSystemFontAdapter>, "getSystemFontAdapter"},
};

}  // namespace

LuaFunctionTable fontFunctionTable() {
  return {kFontFunctions, static_cast<int>(sizeof kFontFunctions / sizeof kFontFunctions[0])};
}

// Meant for slots that may be empty: a null adapter gives no value. The shared variant below makes
// an object even around an empty holder, and the object's methods then report it.
int pushFontAdapterObject(lua_State* L, const FontAdapterHolder& adapter) {
  if (!adapter) {
    lua_settop(L, 0);
    return 0;
  }
  return pushSharedFontAdapterObject(L, adapter);
}

// The holder on the heap is a copy that shares ownership, so the adapter lives on for the script
// even if the device context lets go of it. The collector deletes the holder.
int pushSharedFontAdapterObject(lua_State* L, const FontAdapterHolder& adapter) {
  return pushLuaObject(L, new FontAdapterHolder(adapter), kFontAdapterClass, kAdapterMethods,
                       guardedCollector<lua_gcDeleteSharedPtr<FontAdapterHolder, kFontAdapterClass>>);
}

// Returns a copy of the shared pointer, so the caller may keep the adapter after the script object
// is gone. A wrong object gives an empty holder and no report.
FontAdapterHolder toFontAdapter(lua_State* L, int index) {
  auto* holder = toLuaObject<FontAdapterHolder>(L, index, kFontAdapterClass);
  return holder ? *holder : FontAdapterHolder();
}

namespace string_buffer {

// Replaces digits, letters and a few signs with their full-width Shift_JIS pairs and keeps every
// other byte.
std::string convertZenkaku(const std::string& text) {
  std::string out;
  auto two = [&out](unsigned lead, unsigned trail) {
    out += static_cast<char>(lead);
    out += static_cast<char>(trail);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Existing pairs are copied whole, because a trail byte can have the value of a letter and
    // would otherwise be converted by itself.
    if (isDoubleByteAt(text, i)) {
      out += text.substr(i, 2);
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The digits are consecutive in the code table, as are both letter ranges: '3' becomes 0x82
    // 0x52 and 'C' becomes 0x82 0x62.
    if (c >= '0' && c <= '9') two(0x82, 0x4F + (c - '0'));
    else if (c >= 'A' && c <= 'Z') two(0x82, 0x60 + (c - 'A'));
    else if (c >= 'a' && c <= 'z') two(0x82, 0x81 + (c - 'a'));
    else if (c == '$') two(0x81, 0x90);
    else if (c == '*') two(0x81, 0x96);
    else if (c == '+') two(0x81, 0x7B);
    else if (c == '-') two(0x81, 0x7C);
    else if (c == '.') two(0x81, 0x44);
    else if (c == '=') two(0x81, 0x81);
    else if (c == '\\') two(0x81, 0x8F);
    else out += static_cast<char>(c);
  }
  return out;
}

// Puts the byte 0x08 before each leading zero of a number. "007" gets it before both zeros, "100"
// is unchanged because the 1 ends the leading part, and in "5 07" the space starts a new number,
// so its zero is marked.
std::string convertScoreString(const std::string& text) {
  std::string out;
  bool leading = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (isDoubleByteAt(text, i)) {
      out += text.substr(i, 2);
      ++i;
      leading = true;
    } else if (c < '0' || c > '9') {
      out += c;
      // A zero that is the last byte of the text is not marked, so "0" stays as it is and "000"
      // gets two marks. Only the end of the text counts: the zero in "0 5" is marked.
      leading = true;
    } else if (c == '0' && leading && i + 1 < text.size()) {
      out += '\x08';
      out += c;
    } else {
      out += c;
      leading = false;
    }
  }
  return out;
}

std::string pop(const std::string& text) {
  if (text.size() <= 1) return std::string();
  // Walk the characters from the start: a trail byte can look like a lead byte,
  // so the last two bytes alone do not tell where the last character starts.
  std::size_t last = 0;
  // In the bytes 83 83 41 the last two look like a pair, but the walk goes from 0 to 2 and finds
  // that 41 stands alone. Cutting at last then leaves 83 83.
  for (std::size_t i = 0; i < text.size(); i += isDoubleByteAt(text, i) ? 2 : 1) last = i;
  return text.substr(0, last);
}

}  // namespace string_buffer

}  // namespace rk::script
