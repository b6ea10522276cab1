# Included from tools/tunavo-device/CMakeLists.txt where TUNAVO_MAKER_FIXTURES_DIR and
# TUNAVO_DEVICE_ARTIFACTS_DIR are set. scripts/text-fit.device on a phone and a tablet, on systems 7.1 and
# 9.3, in a folder holding "Emoji Song.m4a": the maker's song tagged with a title of over 200 characters
# holding emoji, by "Band 🎸" (a stream copy with ffmpeg). Shots in artifacts/device/text-fit-<device>-<system>.
set(TUNAVO_TEXT_FIT_DIR ${PROJECT_BINARY_DIR}/fixtures/text-fit)
set(TUNAVO_TEXT_FIT_TITLE "Summer 😀🎵")
foreach(repeat RANGE 3)
    string(APPEND TUNAVO_TEXT_FIT_TITLE " and the longest title anybody ever gave a song")
endforeach()
string(APPEND TUNAVO_TEXT_FIT_TITLE " end")
add_custom_command(OUTPUT "${TUNAVO_TEXT_FIT_DIR}/Emoji Song.m4a"
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TUNAVO_TEXT_FIT_DIR}
    COMMAND ffmpeg -loglevel error -y -i "${TUNAVO_MAKER_FIXTURES_DIR}/Test Song.m4a" -c copy
            -metadata "title=${TUNAVO_TEXT_FIT_TITLE}" -metadata "artist=Band 🎸"
            "${TUNAVO_TEXT_FIT_DIR}/Emoji Song.m4a"
    DEPENDS ${TUNAVO_MAKER_FIXTURES_DIR}/voice.wav
    COMMENT "Tagging the song with a long title and emoji" VERBATIM)
add_custom_target(text_fit_fixtures ALL DEPENDS "${TUNAVO_TEXT_FIT_DIR}/Emoji Song.m4a")
add_dependencies(text_fit_fixtures maker_fixtures)
foreach(device phone tablet)
    foreach(system 7.1 9.3)
        add_test(NAME tunavo_device.text_fit_${device}_${system}
            COMMAND tunavo-device --device ${device} --system ${system}
                    --script ${CMAKE_CURRENT_SOURCE_DIR}/scripts/text-fit.device
                    --shots ${TUNAVO_DEVICE_ARTIFACTS_DIR}/text-fit-${device}-${system}
            WORKING_DIRECTORY ${TUNAVO_TEXT_FIT_DIR})
        set_tests_properties(tunavo_device.text_fit_${device}_${system} PROPERTIES LABELS tunavo_device
            TIMEOUT 300)
        if(NOT "${device}_${system}" STREQUAL "phone_7.1")
            tunavo_device_variant(tunavo_device.text_fit_${device}_${system})
        endif()
    endforeach()
endforeach()
