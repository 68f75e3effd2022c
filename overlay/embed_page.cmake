# Writes OUT, a C++ source that holds the page's files as string constants, so the program
# serves them from memory and needs no data folder for them.
#   cmake -DDIR=<folder of the files> -DOUT=<file.cpp> -P embed_page.cmake
set(text "// Made by overlay/embed_page.cmake from overlay/page/: edit those files instead.\n")
string(APPEND text "#include \"overlay/page_files.h\"\n\nnamespace lc::overlay {\n")
foreach(pair "index.html;kPageHtml" "overlay.css;kPageCss" "overlay.js;kPageScript")
  list(GET pair 0 file)
  list(GET pair 1 name)
  file(READ ${DIR}/${file} content)
  if(content MATCHES "\\)lcpage\"")
    message(FATAL_ERROR "${file} holds the raw string's end mark )lcpage\"")
  endif()
  string(APPEND text "\nconst std::string_view ${name} = R\"lcpage(${content})lcpage\";\n")
endforeach()
string(APPEND text "\n} // namespace lc::overlay\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
