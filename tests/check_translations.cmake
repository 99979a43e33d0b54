# Every translatable text in the sources has a finished English translation: lupdate run over the
# sources into a copy of the .ts must add nothing and leave nothing unfinished.
# Usage: cmake -DLUPDATE=... -DSOURCES=dir -DTS=file.ts -DWORK=dir [-DOPTIONS=...] -P this
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${TS}" NAME)
set(copy "${WORK}/${name}")
file(COPY_FILE "${TS}" "${copy}")
execute_process(COMMAND "${LUPDATE}" ${OPTIONS} "${SOURCES}" -ts "${copy}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "lupdate failed (${status}):\n${output}")
endif()
file(READ "${copy}" ts)
# Each unfinished message, its source text shown.
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" unfinished "${ts}")
if(unfinished)
    list(LENGTH unfinished count)
    string(REGEX REPLACE "[ \n]*<translation type=\"unfinished\"" "" unfinished "${unfinished}")
    string(REPLACE ";" "\n" unfinished "${unfinished}")
    message(FATAL_ERROR "${count} text(s) without an English translation in ${name} "
        "(build the target update_translations, then translate them):\n${unfinished}")
endif()
message(STATUS "every translatable text has its translation in ${name}")
