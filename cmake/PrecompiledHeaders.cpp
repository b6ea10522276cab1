// The source the precompiled header holders (tunavo_pch_code, tunavo_pch_tests in TunavoModule.cmake) are
// built from: a target needs one file for CMake to compile its precompiled header.
