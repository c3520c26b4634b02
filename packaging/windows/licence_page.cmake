# Writes the installer's licence page, OUT: the words of HEAD, then each
# licence text of the staged folder DIR in the order NAMES gives, under a
# line naming its file, so a reader finds where one ends and the next
# begins. Run with cmake -P.
file(READ ${HEAD} page)
foreach(name IN LISTS NAMES)
  file(READ ${DIR}/${name} text)
  string(APPEND page "\n======== licenses\\${name} ========\n\n" "${text}")
endforeach()
file(WRITE ${OUT} "${page}")
