# Page bundles: every src/**/NAME-source.mjs is an entry module that esbuild
# bundles, with the npm packages it imports, into one ES module served in the
# page set as /**/NAME.bundle.mjs. The entry modules themselves are not served,
# and the bundles are build outputs, never sources. Font files an entry
# imports are inlined, and reach it as bytes.
#
# zp_page_bundles(<page files> <list var> <outputs var>):
#   <page files>   every file under src/ (the entries are picked from them)
#   <list var>     receives the embedder's list lines ("/path<TAB>file\n") of the bundles
#   <outputs var>  receives the bundle files, for the embedding step's dependencies
set(ZP_ESBUILD ${CMAKE_SOURCE_DIR}/node_modules/.bin/esbuild)

function(zp_page_bundles page_files list_var outputs_var)
  set(lines "")
  set(outputs "")
  set(entries ${page_files})
  list(FILTER entries INCLUDE REGEX "-source\\.mjs$")
  if(entries AND NOT EXISTS ${ZP_ESBUILD})
    message(FATAL_ERROR "${ZP_ESBUILD} is missing: run scripts/install-deps.sh (npm ci) first")
  endif()
  foreach(entry ${entries})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/src ${entry})
    string(REGEX REPLACE "-source\\.mjs$" ".bundle.mjs" served ${rel})
    set(out ${CMAKE_BINARY_DIR}/generated/bundles/${served})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${ZP_ESBUILD} ${entry} --bundle --format=esm --platform=browser --target=es2022
              --minify --charset=utf8 --legal-comments=eof --log-level=warning --loader:.woff=binary --loader:.ttf=binary
              --outfile=${out}
      DEPENDS ${page_files} ${CMAKE_SOURCE_DIR}/package-lock.json
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      COMMENT "Bundling /${served}")
    string(APPEND lines "/${served}\t${out}\n")
    list(APPEND outputs ${out})
  endforeach()
  set(${list_var} "${lines}" PARENT_SCOPE)
  set(${outputs_var} ${outputs} PARENT_SCOPE)
endfunction()

# The page-set files that are served as they stand: everything but the entries.
function(zp_served_page_files page_files out_var)
  set(served ${page_files})
  list(FILTER served EXCLUDE REGEX "-source\\.mjs$")
  set(${out_var} ${served} PARENT_SCOPE)
endfunction()
