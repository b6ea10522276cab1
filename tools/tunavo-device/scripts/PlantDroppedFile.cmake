# A kept device home holding only Documents/Gong.m4r, a song the user put there as File Sharing does. Used
# by CTest as: cmake -DHOME=<folder> -DSONG=<file> -P PlantDroppedFile.cmake
file(REMOVE_RECURSE "${HOME}")
file(MAKE_DIRECTORY "${HOME}/Documents")
file(COPY_FILE "${SONG}" "${HOME}/Documents/Gong.m4r")
