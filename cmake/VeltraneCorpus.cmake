# Whether tests/ocr/make_corpus.py can draw the OCR panels here: it needs a
# Python with Pillow and the CJK fonts at the paths where Debian installs them
# (scripts/install-deps). Windows machines have neither, so the tests and
# benchmarks that read such a corpus are left out there.
function(veltrane_corpus_renderer_works out)
  if(NOT DEFINED VELTRANE_CORPUS_RENDERER_WORKS)
    set(works OFF)
    if(VELTRANE_MODEL_PYTHON)
      execute_process(
        COMMAND "${VELTRANE_MODEL_PYTHON}" -c
                "import sys; sys.path.insert(0, sys.argv[1]); import make_corpus as m; m.available_fonts(m.FONTS); m.available_fonts(m.OTHER_FONTS)"
                "${PROJECT_SOURCE_DIR}/tests/ocr"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(status EQUAL 0)
        set(works ON)
      endif()
    endif()
    set(VELTRANE_CORPUS_RENDERER_WORKS ${works} CACHE BOOL "Whether the OCR corpus can be drawn on this machine")
    if(NOT works)
      message(STATUS "The OCR corpus cannot be drawn here (Pillow or the CJK fonts missing): its tests are left out")
    endif()
  endif()
  set(${out} ${VELTRANE_CORPUS_RENDERER_WORKS} PARENT_SCOPE)
endfunction()
