# Writes a C++ source holding every docs/rules/TWK*.md page as a string
# constant, so that the pages are compiled into the program rather than
# copied into the code by hand.
#   cmake -DINPUT_DIR=<docs/rules> -DOUTPUT=<file.cpp> -P embed_rule_docs.cmake
file(GLOB pages LIST_DIRECTORIES false "${INPUT_DIR}/TWK*.md")
list(SORT pages)
list(LENGTH pages count)

set(entries "")
foreach(page IN LISTS pages)
  get_filename_component(stem "${page}" NAME_WE)
  file(READ "${page}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR length "${hex_length} / 2")
  # Every byte as an escape, so that no character of a page can end the
  # literal; 32 bytes to a source line.
  set(literal "")
  set(offset 0)
  while(offset LESS hex_length)
    string(SUBSTRING "${hex}" ${offset} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
    string(APPEND literal "\n     \"${chunk}\"")
    math(EXPR offset "${offset} + 64")
  endwhile()
  string(APPEND entries "    RuleDocFile{\"${stem}\", std::string_view(${literal},\n     ${length})},\n")
endforeach()

set(text "// Generated at build time from docs/rules/*.md; edit those files instead.
#include \"rule_docs/rule_docs_files.h\"

#include <array>

namespace tarnwick {

namespace {
constexpr std::array<RuleDocFile, ${count}> kFiles = {
${entries}};
}  // namespace

std::span<const RuleDocFile> rule_doc_files() { return kFiles; }

}  // namespace tarnwick
")

# Rewrite only on change, so that an unchanged page rebuilds nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
