# A guide of docs/ as one HTML page for the Windows zip, where a Markdown
# file with LF line ends reads as one line in older Notepad:
#   cmake -DINPUT=docs/setup.md -DOUTPUT=setup.html [-DCMARK=cmark-gfm] -P guide-html.cmake
# With cmark-gfm (GitHub's Markdown, tables included; raw HTML left out) the
# page is rendered; without it the text stands as it is in a <pre>. Either
# way the other guides are named by their pages in the zip (setup.html,
# not docs/setup.md; rendered, each such name a link), and the lines end in
# CR LF.
# With -DLINKS_ONLY=1, INPUT is a page already made (a manual page from
# mandoc): only the guides' names are changed, in place.

set(yeargate_zip_guides quickstart windows setup log troubleshooting apply)
list(JOIN yeargate_zip_guides "|" guide_names)

file(READ "${INPUT}" text)
if(LINKS_ONLY)
  set(page "${text}")
else()
  if(text MATCHES "^# ([^\n]*)")
    set(title "${CMAKE_MATCH_1}")
  else()
    get_filename_component(title "${INPUT}" NAME_WE)
  endif()
  if(CMARK)
    execute_process(COMMAND "${CMARK}" --extension table --to html "${INPUT}"
                    OUTPUT_VARIABLE body RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${CMARK} ${INPUT}: ${status}")
    endif()
  else()
    string(REPLACE "&" "&amp;" body "${text}")
    string(REPLACE "<" "&lt;" body "${body}")
    string(REPLACE ">" "&gt;" body "${body}")
    set(body "<pre>\n${body}</pre>\n")
  endif()
  string(REPLACE "&" "&amp;" title "${title}")
  string(REPLACE "<" "&lt;" title "${title}")
  set(page "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { max-width: 52em; margin: 1em auto; padding: 0 1em; font-family: sans-serif; line-height: 1.4; }
pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }
table { border-collapse: collapse; }
th, td { border: 1px solid #aaa; padding: 0.2em 0.5em; vertical-align: top; }
</style>
</head>
<body>
${body}</body>
</html>
")
endif()

# "docs/setup.md" and "setup.md" (not "changelog.md") become "setup.html".
string(REGEX REPLACE "(^|[^A-Za-z0-9_.-])(docs/)?(${guide_names})\\.md" "\\1\\3.html"
       page "${page}")
# In a rendered guide each name of another guide opens it.
if(CMARK AND NOT LINKS_ONLY)
  string(REGEX REPLACE "<code>(${guide_names})\\.html</code>"
         "<a href=\"\\1.html\"><code>\\1.html</code></a>" page "${page}")
endif()
string(REPLACE "\r\n" "\n" page "${page}")
string(REPLACE "\n" "\r\n" page "${page}")
file(WRITE "${OUTPUT}.part" "${page}")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
