#include "host/gpu/gl/program.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace host::gpu::gl {
namespace {

// The vertex shader's main becomes a function that the layer's main calls. The
// layer's main then maps Direct3D's clip-space depth (0..w) onto GL's (-w..w),
// so depth ranges, clamping and clears keep their Direct3D values, and flips y,
// so every texture holds its top row first, as on Direct3D: render targets,
// uploaded textures and read-backs agree, and viewports and scissor rectangles
// take Direct3D's numbers unchanged. `defines` go first, after #version.
bool wrapVertexShader(const std::string& source, const std::string& defines, std::string* out, std::string* log) {
  const std::size_t start = source.find_first_not_of(" \t\r\n");
  // Blank space may come before #version, but a comment may not: the text is compared right at the
  // first other character.
  if (start == std::string::npos || source.compare(start, 8, "#version") != 0) {
    *log = "vertex shader does not begin with #version";
    return false;
  }
  const std::size_t eol = source.find('\n', start);
  if (eol == std::string::npos) {
    *log = "vertex shader has no body";
    return false;
  }
  const int versionLine = 1 + static_cast<int>(std::count(source.begin(), source.begin() + eol, '\n'));
  *out = source.substr(0, eol + 1) + defines + "#define main rk_user_main\n#line " +
         std::to_string(versionLine + 1) + "\n" + source.substr(eol + 1) +
         "\n#undef main\nvoid main() {\n  rk_user_main();\n  gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n  gl_Position.y = -gl_Position.y;\n}\n";
  return true;
}

// Puts `defines` right after the #version line, keeping the line numbers of
// the rest for the compiler's messages.
std::string withDefines(const std::string& source, const std::string& defines) {
  if (defines.empty()) return source;
  const std::size_t start = source.find("#version");
  const std::size_t eol = start == std::string::npos ? std::string::npos : source.find('\n', start);
  // Without a complete #version line there is no place for the defines, and the source goes back
  // unchanged.
  if (eol == std::string::npos) return source;
  const int versionLine = 1 + static_cast<int>(std::count(source.begin(), source.begin() + eol, '\n'));
  return source.substr(0, eol + 1) + defines + "#line " + std::to_string(versionLine + 1) + "\n" + source.substr(eol + 1);
}

// Returns 0 with the reason in `log` when the shader does not compile; on success `log` is left as
// it was.
GLuint compile(GLenum kind, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    // Zeroed and passed as one byte shorter, so the text is terminated; a longer GL log is cut
    // off.
    char buffer[4096] = {};
    glGetShaderInfoLog(shader, sizeof(buffer) - 1, nullptr, buffer);
    *log = std::string(kind == GL_VERTEX_SHADER ? "vertex shader: " : "pixel shader: ") + buffer;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// On failure every GL object made here is deleted again and `program->name` stays unset, so the
// caller has nothing to free.
bool buildProgram(const PipelineState& pipeline, const std::string& vertexDefines, const std::string& defines,
                  Program* program, std::string* log) {
  std::string vertexSource;
  if (!wrapVertexShader(pipeline.vertexShader(), vertexDefines, &vertexSource, log)) return false;
  GLuint vs = compile(GL_VERTEX_SHADER, vertexSource, log);
  if (!vs) return false;
  GLuint ps = 0;
  // A pipeline may have no pixel shader; the program is then linked from the vertex shader alone.
  if (!pipeline.pixelShader().empty()) {
    ps = compile(GL_FRAGMENT_SHADER, withDefines(pipeline.pixelShader(), defines), log);
    if (!ps) {
      glDeleteShader(vs);
      return false;
    }
  }
  GLuint name = glCreateProgram();
  glAttachShader(name, vs);
  if (ps) glAttachShader(name, ps);
  // Attribute i is input element i, named after its semantic.
  const auto& layout = pipeline.inputLayout();
  // Locations take effect at the next link, so they are bound before it. Semantic index 0 adds no
  // suffix: elements TEXCOORD 0 and TEXCOORD 1 become the attributes "TEXCOORD" and "TEXCOORD1".
  for (std::size_t i = 0; i < layout.size(); ++i) {
    std::string attribute = layout[i].semanticName;
    if (layout[i].semanticIndex) attribute += std::to_string(layout[i].semanticIndex);
    glBindAttribLocation(name, static_cast<GLuint>(i), attribute.c_str());
  }
  glLinkProgram(name);
  // GL keeps an attached shader until its program is deleted, so the names can be given up now
  // whether or not the link succeeded.
  glDeleteShader(vs);
  if (ps) glDeleteShader(ps);
  GLint ok = GL_FALSE;
  glGetProgramiv(name, GL_LINK_STATUS, &ok);
  if (!ok) {
    char buffer[4096] = {};
    glGetProgramInfoLog(name, sizeof(buffer) - 1, nullptr, buffer);
    *log = std::string("link: ") + buffer;
    glDeleteProgram(name);
    return false;
  }
  // glUniform1i writes to the program in use, hence the bind. No program is in use after the loop,
  // so a caller must bind again whatever it had bound.
  glUseProgram(name);
  for (int i = 0; i < kBindings; ++i) {
    const std::string block = "b" + std::to_string(i);
    const GLuint index = glGetUniformBlockIndex(name, block.c_str());
    // A block the linked program does not use has no index; its blockSize stays 0, which build
    // reads as "no record size".
    if (index != GL_INVALID_INDEX) {
      glUniformBlockBinding(name, index, static_cast<GLuint>(i));
      glGetActiveUniformBlockiv(name, index, GL_UNIFORM_BLOCK_DATA_SIZE, &program->blockSize[i]);
    }
    const std::string sampler = "t" + std::to_string(i);
    const GLint location = glGetUniformLocation(name, sampler.c_str());
    if (location >= 0) glUniform1i(location, i);
  }
  glUseProgram(0);
  program->name = name;
  return true;
}

// The words of a line "#pragma NAME ..." after the pragma's name, when NAME is `name`.
bool pragmaWords(const std::string& line, const char* name, std::istringstream* words) {
  // The stream is reused for every line, and str() does not reset the end and fail flags left by
  // the line before.
  words->clear();
  words->str(line);
  std::string hash, pragma;
  return (*words >> hash >> pragma) && hash == "#pragma" && pragma == name;
}

// Reads "bN" with N a register that reaches GL.
bool readRegister(std::istringstream& words, int* reg) {
  std::string block;
  // At most two digits keep stoi in range: "b7" and "b15" pass, "b123" fails here, and "b16" fails
  // at the range check below.
  if (!(words >> block) || block.size() < 2 || block.size() > 3 || block[0] != 'b' ||
      block.find_first_not_of("0123456789", 1) != std::string::npos)
    return false;
  *reg = std::stoi(block.substr(1));
  return *reg < kBindings;
}

}  // namespace

bool parseInstancedBlock(const std::string& source, int* block, std::string* log) {
  *block = -1;
  std::istringstream lines(source), words;
  std::string line, rest;
  while (std::getline(lines, line)) {
    if (!pragmaWords(line, "rk_instanced", &words)) continue;
    int reg = -1;
    if (*block >= 0 || !readRegister(words, &reg) || (words >> rest)) {
      *log = (*block >= 0 ? "second instanced-block pragma: " : "malformed instanced-block pragma: ") + line;
      *block = -1;
      return false;
    }
    *block = reg;
  }
  return true;
}

bool parsePositionTransform(const std::string& source, PositionTransform* position, std::string* log) {
  *position = PositionTransform{};
  std::istringstream lines(source), words;
  std::string line, rest;
  bool seen = false;
  while (std::getline(lines, line)) {
    if (!pragmaWords(line, "rk_position", &words)) continue;
    PositionTransform p;
    // Read into a local first, so `position` holds either a complete transform or the default one,
    // whose `first` is -1.
    if (seen || !(words >> p.attribute) || !readRegister(words, &p.first) || !readRegister(words, &p.second) ||
        (words >> rest)) {
      *log = (seen ? "second position pragma: " : "malformed position pragma: ") + line;
      *position = PositionTransform{};
      return false;
    }
    seen = true;
    *position = p;
  }
  return true;
}

bool parseVariantSwitches(const std::string& source, std::vector<VariantSwitch>* switches, std::string* log) {
  switches->clear();
  std::istringstream lines(source), words;
  std::string line;
  std::uint32_t keyBits = 0;
  while (std::getline(lines, line)) {
    const bool count = pragmaWords(line, "rk_variant_count", &words);
    if (!count && !pragmaWords(line, "rk_variant", &words)) continue;
    VariantSwitch v;
    bool ok = (words >> v.name) && readRegister(words, &v.block) && (words >> v.offset);
    if (count) ok = ok && (words >> v.stride >> v.max) && v.max > 0 && v.max < 256;
    // A flag may span several bytes (a colour): it is 1 when any of them is not 0.
    if (ok && !count && !(words >> v.length)) v.length = 1;
    // eof() tells a missing LENGTH from a bad one: at the end of the line the failed read has set
    // the end flag, while on a word such as "abc" it has not, and the line is refused.
    ok = ok && v.length >= 1 && v.length <= 64 && (words >> std::ws).eof();
    if (!ok) {
      *log = "malformed variant pragma: " + line;
      return false;
    }
    // Finds the fewest bits that hold 0..max: a flag has max 0 and keeps 1 bit, while max 5 goes
    // 2, 4, 8 and stops at 3 bits.
    v.bits = 1;
    while ((1u << v.bits) <= v.max) ++v.bits;
    keyBits += v.bits;
    if (keyBits > 32) {
      *log = "too many variant switches";
      return false;
    }
    switches->push_back(v);
  }
  return true;
}

bool ProgramFamily::build(const PipelineState& pipeline, std::string* log) {
  // Only the address is kept, and variant reads the shaders through it later, so the pipeline must
  // outlive this family's use.
  pipeline_ = &pipeline;
  if (!parseVariantSwitches(pipeline.pixelShader(), &switches_, log)) return false;
  int block = -1;
  if (!parseInstancedBlock(pipeline.vertexShader(), &block, log)) return false;
  if (!parsePositionTransform(pipeline.vertexShader(), &position_, log)) return false;
  const Program* base = variant(0, log);
  if (!base) return false;
  // Records are laid out as std140 array elements: whole multiples of 16 bytes.
  const GLint record = block >= 0 ? base->blockSize[block] : 0;
  // A block that is unused or of another size, say 76 bytes, is not an error: the build succeeds
  // and the instanced block is not set, so draws are not merged.
  if (record > 0 && record % 16 == 0) {
    instancedBlock_ = block;
    recordBytes_ = static_cast<std::uint32_t>(record);
  }
  return true;
}

// Needs the GL context current, and ends the life of the pointers variant returned. Dropping the
// failures lets a later request try again.
void ProgramFamily::release() {
  for (auto& [key, program] : variants_) glDeleteProgram(program.name);
  variants_.clear();
  failures_.clear();
}

std::uint32_t ProgramFamily::key(const std::uint32_t* values) const {
  std::uint32_t key = 0, shift = 0;
  for (std::size_t i = 0; i < switches_.size(); ++i) {
    // Values are not masked, so one too large would spill into the next switch. With widths 1 and
    // 3, the values 1 and 5 give 1 | 5 << 1 = 11.
    key |= values[i] << shift;
    shift += switches_[i].bits;
  }
  return key;
}

const Program* ProgramFamily::variant(std::uint32_t key, std::string* log, bool* built, std::uint32_t instances) {
  // The instance count takes the upper half, so single draws (count 0) and each batch size have
  // their own entry for the same switch values.
  const std::uint64_t full = std::uint64_t{instances} << 32 | key;
  if (auto found = variants_.find(full); found != variants_.end()) return &found->second;
  // A failed build is remembered with its log, so a draw repeated every frame does not compile the
  // same broken source again.
  if (auto failed = failures_.find(full); failed != failures_.end()) {
    *log = failed->second;
    return nullptr;
  }
  if (instances && instancedBlock_ < 0) {
    *log = "pipeline has no instanced block";
    return nullptr;
  }
  std::string defines;
  std::uint32_t shift = 0;
  for (const VariantSwitch& v : switches_) {
    // Undoes key(): from 11 with widths 1 and 3 come 11 & 1 = 1 and (11 >> 1) & 7 = 5.
    const std::uint32_t value = (key >> shift) & ((1u << v.bits) - 1);
    defines += "#define " + v.name + " " + std::to_string(value) + "\n";
    shift += v.bits;
  }
  const std::string vertexDefines = instances ? "#define RK_INSTANCES " + std::to_string(instances) + "\n" : "";
  Program program;
  program.instances = instances;
  // Set before the outcome is known, because a failed build also touches GL state. It is not set
  // to false on the other paths, so the caller must do that beforehand.
  if (built) *built = true;
  bool ok = buildProgram(*pipeline_, vertexDefines, defines, &program, log);
  // The shader must have made the block an array of the records asked for.
  if (ok && instances &&
      static_cast<std::uint64_t>(program.blockSize[instancedBlock_]) != std::uint64_t{instances} * recordBytes_) {
    *log = "instanced block b" + std::to_string(instancedBlock_) + " does not hold " + std::to_string(instances) +
           " records of " + std::to_string(recordBytes_) + " bytes";
    glDeleteProgram(program.name);
    ok = false;
  }
  if (!ok) {
    failures_[full] = *log;
    return nullptr;
  }
  // Elements of an unordered_map stay in place when it grows, so the pointer holds until release.
  return &variants_.emplace(full, program).first->second;
}

GLuint ProgramFamily::baseName() const {
  // Entry 0 is the single-draw program with all switches 0, there once build has succeeded.
  auto found = variants_.find(0);
  return found == variants_.end() ? 0 : found->second.name;
}

// There is no y flip here, since pixel row 0 is already GL's row 0. For a 200 by 100 target,
// corner (50, 100) becomes (-0.5, 1).
const char* const kPixelRectVertexShader =
    "#version 330 core\nuniform vec2 size;\nin vec2 corner;\n"
    "void main() { gl_Position = vec4(corner / size * 2.0 - 1.0, 0.0, 1.0); }\n";

GLuint linkPixelRectProgram(const char* vertex, const char* pixel) {
  std::string log;
  // Both are compiled before either is checked, so one may be 0 while the other still has to be
  // deleted at the end. The log is dropped; callers see only the 0.
  const GLuint shaders[2] = {compile(GL_VERTEX_SHADER, vertex, &log), compile(GL_FRAGMENT_SHADER, pixel, &log)};
  GLuint program = 0;
  if (shaders[0] && shaders[1]) {
    program = glCreateProgram();
    for (GLuint shader : shaders) glAttachShader(program, shader);
    glBindAttribLocation(program, 0, "corner");
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
      glDeleteProgram(program);
      program = 0;
    }
  }
  for (GLuint shader : shaders)
    if (shader) glDeleteShader(shader);
  return program;
}

}  // namespace host::gpu::gl
