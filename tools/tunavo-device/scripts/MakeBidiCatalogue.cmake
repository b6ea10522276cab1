# cmake -DFROM=<sample catalogue> -DTO=<folder> -P MakeBidiCatalogue.cmake: a copy of the sample catalogue
# (feed, sounds, pictures, public key) whose "New" sounds carry titles written right to left, mixed, long,
# and holding control characters, percent-encoded as the feed writes titles.
file(REMOVE_RECURSE ${TO})
file(COPY ${FROM}/ DESTINATION ${TO})
file(READ ${TO}/items.xml feed)
set(titles
    # "نغمة الصباح"
    "Bubble+Pop" "%D9%86%D8%BA%D9%85%D8%A9%20%D8%A7%D9%84%D8%B5%D8%A8%D8%A7%D8%AD"
    # "Track 5 — أغنية"
    "Flute+Trill" "Track%205%20%E2%80%94%20%D8%A3%D8%BA%D9%86%D9%8A%D8%A9"
    # "שיר 2"
    "Thunder" "%D7%A9%D7%99%D7%A8%202"
    # "نغمة طويلة جدا للهاتف المحمول في صباح يوم مشمس جميل": longer than a row
    "Beep+Beep" "%D9%86%D8%BA%D9%85%D8%A9%20%D8%B7%D9%88%D9%8A%D9%84%D8%A9%20%D8%AC%D8%AF%D8%A7%20%D9%84%D9%84%D9%87%D8%A7%D8%AA%D9%81%20%D8%A7%D9%84%D9%85%D8%AD%D9%85%D9%88%D9%84%20%D9%81%D9%8A%20%D8%B5%D8%A8%D8%A7%D8%AD%20%D9%8A%D9%88%D9%85%20%D9%85%D8%B4%D9%85%D8%B3%20%D8%AC%D9%85%D9%8A%D9%84"
    # "Line one", a line feed, "Line two"
    "Coin" "Line%20one%0ALine%20two"
    # "Tab", a tab, "here", U+0001, "end"
    "Xylophone" "Tab%09here%01end")
list(LENGTH titles count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET titles ${i} old)
    list(GET titles ${j} new)
    string(FIND "${feed}" "t=\"${old}\"" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "MakeBidiCatalogue: the sample feed has no title \"${old}\"")
    endif()
    string(REPLACE "t=\"${old}\"" "t=\"${new}\"" feed "${feed}")
endforeach()
file(WRITE ${TO}/items.xml "${feed}")
