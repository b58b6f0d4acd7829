# Writes C++ from shared/web-assets.json (the rules the shell and the engine
# both follow) and shared/web-asset-cases.json (the lookups both test suites
# check) at configure time, so C++ never holds a hand-written copy of either.
# A change to either file reconfigures the build.

# A C++ string literal holding text exactly as it is: plain when nothing in
# it needs escaping, raw otherwise.
function(kelvra_cxx_string out text)
  if(text MATCHES "[\"\\\n]")
    set(${out} "R\"kelvra_json(${text})kelvra_json\"" PARENT_SCOPE)
  else()
    set(${out} "\"${text}\"" PARENT_SCOPE)
  endif()
endfunction()

# The JSON value at the path (further arguments) as a C++ string literal.
function(kelvra_cxx_json_string out json)
  string(JSON value GET "${json}" ${ARGN})
  kelvra_cxx_string(literal "${value}")
  set(${out} "${literal}" PARENT_SCOPE)
endfunction()

# out_last: the last index of the JSON array or object at the path, or -1.
function(kelvra_json_last out_last json)
  string(JSON count LENGTH "${json}" ${ARGN})
  math(EXPR last "${count} - 1")
  set(${out_last} ${last} PARENT_SCOPE)
endfunction()

# Rewrites output only when the text differs, so nothing rebuilds for nothing.
function(kelvra_write_if_changed output text)
  file(WRITE "${output}.new" "${text}")
  configure_file("${output}.new" "${output}" COPYONLY)
endfunction()

function(kelvra_web_asset_rules_header json_file output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${json_file}")
  file(READ "${json_file}" json)

  kelvra_cxx_json_string(page "${json}" pageDocument)
  kelvra_cxx_json_string(hidden "${json}" hiddenPrefix)
  kelvra_cxx_json_string(text_type "${json}" textMediaType)
  kelvra_cxx_json_string(binary_type "${json}" binaryMediaType)
  kelvra_cxx_json_string(placeholder "${json}" stylePlaceholder)
  kelvra_cxx_json_string(nonce_directive "${json}" contentPolicy nonceDirective)

  set(suffixes "")
  kelvra_json_last(last "${json}" lookupSuffixes)
  foreach(index RANGE ${last})
    kelvra_cxx_json_string(suffix "${json}" lookupSuffixes ${index})
    string(APPEND suffixes "    ${suffix},\n")
  endforeach()

  set(media_types "")
  kelvra_json_last(last "${json}" mediaTypes)
  foreach(index RANGE ${last})
    string(JSON extension MEMBER "${json}" mediaTypes ${index})
    kelvra_cxx_json_string(type "${json}" mediaTypes "${extension}")
    kelvra_cxx_string(extension "${extension}")
    string(APPEND media_types "    {${extension}, ${type}},\n")
  endforeach()

  # The shell's own policy: the directive left open (null) takes the
  # desktop's connect sources.
  string(JSON connect GET "${json}" contentPolicy connectSources desktop)
  set(directives "")
  kelvra_json_last(last "${json}" contentPolicy directives)
  foreach(index RANGE ${last})
    kelvra_cxx_json_string(name "${json}" contentPolicy directives ${index} 0)
    string(JSON sources GET "${json}" contentPolicy directives ${index} 1)
    if(sources STREQUAL "")
      set(sources "${connect}")
    endif()
    kelvra_cxx_string(sources "${sources}")
    string(APPEND directives "    {${name}, ${sources}},\n")
  endforeach()

  kelvra_write_if_changed("${output}" "\
// Generated from shared/web-assets.json at configure time.
#pragma once

#include <string_view>
#include <utility>

namespace kelvra_desktop::web_asset_rules {

using Pair = std::pair<std::string_view, std::string_view>;

inline constexpr std::string_view kPageDocument = ${page};
inline constexpr std::string_view kHiddenPrefix = ${hidden};
inline constexpr std::string_view kTextMediaType = ${text_type};
inline constexpr std::string_view kBinaryMediaType = ${binary_type};
inline constexpr std::string_view kStylePlaceholder = ${placeholder};

// Tried after the path itself, before the page document.
inline constexpr std::string_view kLookupSuffixes[] = {
${suffixes}};

// Extension (lower case, with its dot) and media type.
inline constexpr Pair kMediaTypes[] = {
${media_types}};

// Directive and sources, in the order they are sent.
inline constexpr Pair kPolicyDirectives[] = {
${directives}};
inline constexpr std::string_view kNonceDirective = ${nonce_directive};

}  // namespace kelvra_desktop::web_asset_rules
")
endfunction()

# The lookup cases as data for GoogleTest; file contents are text, or hex
# for bytes that are not UTF-8.
function(kelvra_web_asset_cases_source json_file output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${json_file}")
  file(READ "${json_file}" json)
  string(JSON without_page GET "${json}" withoutPage)
  kelvra_cxx_cases(with "${json}")
  kelvra_cxx_cases(without "${without_page}")
  kelvra_write_if_changed("${output}" "\
// Generated from shared/web-asset-cases.json at configure time.
#include \"web_asset_cases.hpp\"

namespace kelvra_desktop::testing {
namespace with_page {

${with}
}  // namespace with_page

namespace without_page {

${without}
}  // namespace without_page

WebAssetCases web_asset_cases() { return {with_page::kFiles, with_page::kRequests}; }

WebAssetCases web_asset_cases_without_page() {
  return {without_page::kFiles, without_page::kRequests};
}

}  // namespace kelvra_desktop::testing
")
endfunction()

# kFiles and kRequests of one set of cases.
function(kelvra_cxx_cases out json)
  set(files "")
  kelvra_json_last(last "${json}" files)
  foreach(index RANGE ${last})
    kelvra_cxx_json_string(path "${json}" files ${index} path)
    string(JSON kind ERROR_VARIABLE no_text TYPE "${json}" files ${index} text)
    if(no_text)
      kelvra_cxx_json_string(hex "${json}" files ${index} hex)
      string(APPEND files "    {${path}, {}, ${hex}},\n")
    else()
      kelvra_cxx_json_string(text "${json}" files ${index} text)
      string(APPEND files "    {${path}, ${text}, {}},\n")
    endif()
  endforeach()

  set(requests "")
  kelvra_json_last(last "${json}" requests)
  foreach(index RANGE ${last})
    kelvra_cxx_json_string(path "${json}" requests ${index} path)
    string(JSON status GET "${json}" requests ${index} status)
    string(JSON file ERROR_VARIABLE no_file GET "${json}" requests ${index} file)
    string(JSON type ERROR_VARIABLE no_type GET "${json}" requests ${index} type)
    if(no_file)
      set(file "")
      set(type "")
    endif()
    kelvra_cxx_string(file "${file}")
    kelvra_cxx_string(type "${type}")
    string(APPEND requests "    {${path}, ${status}, ${file}, ${type}},\n")
  endforeach()

  set(${out} "\
constexpr WebAssetFile kFiles[] = {
${files}};

constexpr WebAssetRequest kRequests[] = {
${requests}};
" PARENT_SCOPE)
endfunction()
