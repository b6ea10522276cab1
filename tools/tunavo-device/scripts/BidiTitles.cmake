# Included from tools/tunavo-device/CMakeLists.txt where SAMPLE_CATALOGUE_DIR, TUNAVO_MAKER_FIXTURES_DIR and
# TUNAVO_DEVICE_ARTIFACTS_DIR are set. scripts/bidi-titles.device on a phone and a tablet, in a folder
# holding a copy of the sample catalogue whose "New" collection has Arabic, Hebrew, mixed and long Arabic
# titles and titles with a line break, a tab and a control character (MakeBidiCatalogue.cmake), and
# "Arabic Song.m4a": the maker's song tagged with an Arabic title (a stream copy with ffmpeg). Shots in
# artifacts/device/bidi-titles-<device>.
set(TUNAVO_BIDI_DIR ${PROJECT_BINARY_DIR}/fixtures/bidi-titles)
add_custom_command(OUTPUT "${TUNAVO_BIDI_DIR}/catalogue/items.xml" "${TUNAVO_BIDI_DIR}/Arabic Song.m4a"
    COMMAND ${CMAKE_COMMAND} -DFROM=${SAMPLE_CATALOGUE_DIR} -DTO=${TUNAVO_BIDI_DIR}/catalogue
            -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/MakeBidiCatalogue.cmake
    COMMAND ffmpeg -loglevel error -y -i "${TUNAVO_MAKER_FIXTURES_DIR}/Test Song.m4a" -c copy
            "-metadata" "title=أغنية الصباح — Track 5" "-metadata" "artist=فرقة النور"
            "${TUNAVO_BIDI_DIR}/Arabic Song.m4a"
    DEPENDS ${SAMPLE_CATALOGUE_DIR}/items.xml ${TUNAVO_MAKER_FIXTURES_DIR}/voice.wav
            ${CMAKE_CURRENT_SOURCE_DIR}/scripts/MakeBidiCatalogue.cmake
    COMMENT "Making the catalogue and the song with right-to-left titles" VERBATIM)
add_custom_target(bidi_titles_fixtures ALL
    DEPENDS "${TUNAVO_BIDI_DIR}/catalogue/items.xml" "${TUNAVO_BIDI_DIR}/Arabic Song.m4a")
add_dependencies(bidi_titles_fixtures maker_fixtures sample_catalogue)
foreach(device phone tablet)
    add_test(NAME tunavo_device.bidi_titles_${device}
        COMMAND tunavo-device --device ${device} --catalogue ${TUNAVO_BIDI_DIR}/catalogue
                --script ${CMAKE_CURRENT_SOURCE_DIR}/scripts/bidi-titles.device
                --shots ${TUNAVO_DEVICE_ARTIFACTS_DIR}/bidi-titles-${device}
        WORKING_DIRECTORY ${TUNAVO_BIDI_DIR})
    set_tests_properties(tunavo_device.bidi_titles_${device} PROPERTIES LABELS tunavo_device TIMEOUT 300)
    if(device STREQUAL phone)
        tunavo_device_variant(tunavo_device.bidi_titles_${device})
    endif()
endforeach()
