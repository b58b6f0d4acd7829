# Writes the shell's page scripts into a C++ source file as raw strings.
#   cmake -DOUTPUT=file.cpp -DSCRIPTS="name=path;name=path" -P embed_page_scripts.cmake
set(body "// Generated from shell/page/ at build time.\n#include \"platform/page_scripts.hpp\"\n\nnamespace kelvra_desktop::page_scripts {\n\n")
foreach(pair IN LISTS SCRIPTS)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 path)
  file(READ "${path}" source)
  string(APPEND body "extern const std::string_view ${name} = R\"kelvra_page(${source})kelvra_page\";\n\n")
endforeach()
string(APPEND body "}  // namespace kelvra_desktop::page_scripts\n")
file(WRITE "${OUTPUT}" "${body}")
