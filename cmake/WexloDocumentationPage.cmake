# Turns one plain-text (or Markdown) file into a small HTML page that shows
# it as written, escaped, so that the page cannot run or load anything.
# A missing source gives a page that says so.
#
#   cmake -DSOURCE=<file> -DOUTPUT=<page.html> -DTITLE=<title> -DMISSING=<text> -P WexloDocumentationPage.cmake
if(EXISTS "${SOURCE}")
  file(READ "${SOURCE}" text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(body "<pre style=\"white-space: pre-wrap\">${text}</pre>")
else()
  set(body "<p>${MISSING}</p>")
endif()
file(WRITE "${OUTPUT}.tmp" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">
<title>${TITLE}</title>
</head>
<body>
<h1>${TITLE}</h1>
${body}
</body>
</html>
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
