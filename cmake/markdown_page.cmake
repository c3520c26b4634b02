# One document as an HTML page: cmake -DCMARK=... -DIN=x.md -DOUT=x.html -P
# markdown_page.cmake. GitHub's Markdown (tables, autolinks) by cmark-gfm;
# links to another document (x.md, x.md#part) lead to its page, so the
# pages link each other wherever they are copied.
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMARK} --extension table --extension autolink --extension strikethrough
          --to html ${IN}
  OUTPUT_VARIABLE body
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cmark-gfm could not read ${IN}")
endif()
string(REGEX REPLACE "href=\"([^\":#]+)\\.md([#\"])" "href=\"\\1.html\\2" body "${body}")
# Each heading gets the id GitHub gives it (small letters, punctuation
# dropped, spaces as hyphens, -1, -2... for a repeat), so a link to a part
# of a document holds on its page too.
set(rest "${body}")
set(body "")
set(slugs "")
while(rest MATCHES "<h([1-6])>([^\n]*)</h[1-6]>")
  set(heading "${CMAKE_MATCH_0}")
  set(level ${CMAKE_MATCH_1})
  set(text "${CMAKE_MATCH_2}")
  string(REGEX REPLACE "<[^>]*>" "" slug "${text}")
  string(REGEX REPLACE "&[a-z]+;|&#[0-9]+;" "" slug "${slug}")
  string(TOLOWER "${slug}" slug)
  string(REGEX REPLACE "[]!\"#$%&'()*+,./:;<=>?@[\\^`{|}~]" "" slug "${slug}")
  string(REPLACE " " "-" slug "${slug}")
  set(id "${slug}")
  set(n 0)
  while(id IN_LIST slugs)
    math(EXPR n "${n} + 1")
    set(id "${slug}-${n}")
  endwhile()
  list(APPEND slugs "${id}")
  string(FIND "${rest}" "${heading}" at)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(LENGTH "${heading}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  string(APPEND body "${before}<h${level} id=\"${id}\">${text}</h${level}>")
endwhile()
string(APPEND body "${rest}")
# The title is the document's first heading.
file(STRINGS ${IN} heading LIMIT_COUNT 1 REGEX "^# ")
string(REGEX REPLACE "^# +" "" title "${heading}")
string(REPLACE "&" "&amp;" title "${title}")
string(REPLACE "<" "&lt;" title "${title}")
string(REPLACE "`" "" title "${title}")
file(WRITE ${OUT} "<!DOCTYPE html>
<html lang=\"${LANG}\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${title}</title>
<style>
body { max-width: 50em; margin: 1em auto; padding: 0 1em; font-family: sans-serif; line-height: 1.45; }
pre, code { font-family: Consolas, monospace; background: #f4f4f4; }
pre { padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; vertical-align: top; }
img { max-width: 100%; }
</style>
</head>
<body>
${body}</body>
</html>
")
