# Model builds and the deliverable libraries made of them.
#
# A family registers each of its builds once (modules/<family>/builds.cmake):
#
#   vkr_add_module_build(<build>
#       SOURCES <file>...            translation unit(s); VKR_BUILD_ID=<build> and
#                                    VKR_MODULE_REGISTER_FN are defined for them
#       [DEFINITIONS <def>...]       further compile definitions
#       RELEASES <older|newer>...    runtime releases the build may be linked with
#       CONFIG_LABEL <label>         default configuration label of its entries
#       PORTS <name>... INTERNAL <name>... AUX <n>
#       REAL <n> INT <n> STR <n> EVENTS <n> FILES <n> NOISE <n>)
#
# The numbers go into the library manifests and, as VKR_MANIFEST_* definitions,
# into the build's translation unit, where VKR_MODULE_DEFINE checks them
# against the module description at compile time.
#
# Each build is compiled once per release that a library needs (an object
# library vkrmod_<build>_<release>), and every library holding the build links
# those objects. A build's code defines one hidden C function,
# vkr_module_register_<build>(descriptor, source file name); a library's
# registration entries are tiny generated C functions that call it, so one
# build serves any number of entry names. Each entry passes the name of its
# own generated source file, its two groups joined by an underscore (no
# folder, no extension), which a null descriptor's assertion reports.
#
# A library is described by libraries/<name>.lib, one item per line ('#'
# starts a comment):
#
#   release older|newer          optional; default: the first release of the first build
#   module <build> [model=<label>] [config=<label>]
#                                in library order; the model label defaults to
#                                the build name, the configuration label to the
#                                build's CONFIG_LABEL
#
# The entry of a module is "registerCallbacks_" + MD5(model label) + "_" +
# MD5(configuration label). Labels are words of [A-Za-z0-9_.:#+-].
#
# vkr_add_model_library(<description> [OUTPUT_DIR <dir>] [LIST <property>])
# builds <build>/lib/<name>.so (or <dir>/<name>.so) with
# hidden visibility, the release's version script (the entries and the
# runtime's exported names only), the whole runtime archive of that release
# and no dependency but libc and libgcc_s; beside it <name>.manifest. The
# name is appended to the global property VKR_MODEL_LIBRARIES (or <property>).
# A library whose builds are not all registered is skipped with a status
# message.

include_guard(GLOBAL)

# Model code is mostly dual-number arithmetic over short fixed-length arrays:
# -O3 unrolls and vectorises those loops (about a quarter fewer instructions
# per full load than -O2). Debug builds keep their own level. Each function
# in its own section, so that the linker can fold identical ones (below).
set(VKR_MODULE_COMPILE_OPTIONS -fvisibility=hidden -fvisibility-inlines-hidden -fno-gnu-unique
    -ffunction-sections $<$<NOT:$<CONFIG:Debug>>:-O3>
    CACHE INTERNAL "Compile options of module builds")

# The builds of a library that share a core compile the same stages under
# different record types; LLVM's linker folds the identical machine code
# (--icf=all), so a library grows by what its builds change, not by a core
# per build. Without lld the libraries link as before, only larger; the
# sanitizer builds do not fold.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld;-Wl,--icf=all" VKR_LINKER_HAS_ICF)
if(VKR_LINKER_HAS_ICF AND NOT VKR_SANITIZE)
  set(VKR_LINKER_FOLDS_CODE ON CACHE INTERNAL "Model libraries fold identical code")
else()
  set(VKR_LINKER_FOLDS_CODE OFF CACHE INTERNAL "Model libraries fold identical code")
endif()
if(VKR_LINKER_FOLDS_CODE)
  set(VKR_LIBRARY_FOLD_OPTIONS -fuse-ld=lld -Wl,--icf=all CACHE INTERNAL "Code folding of model libraries")
else()
  if(NOT VKR_SANITIZE)
    message(STATUS "lld not found: model libraries link without folding identical code")
  endif()
  set(VKR_LIBRARY_FOLD_OPTIONS "" CACHE INTERNAL "Code folding of model libraries")
endif()
set(VKR_LIBRARY_DIR ${CMAKE_BINARY_DIR}/lib CACHE INTERNAL "Directory of the built model libraries")
file(MAKE_DIRECTORY ${VKR_LIBRARY_DIR})

function(vkr_add_module_build build)
  cmake_parse_arguments(PARSE_ARGV 1 B ""
    "CONFIG_LABEL;AUX;REAL;INT;STR;EVENTS;FILES;NOISE"
    "SOURCES;DEFINITIONS;RELEASES;PORTS;INTERNAL")
  if(NOT B_SOURCES OR NOT B_RELEASES OR NOT B_CONFIG_LABEL)
    message(FATAL_ERROR "vkr_add_module_build(${build}): SOURCES, RELEASES and CONFIG_LABEL are required")
  endif()
  get_property(known GLOBAL PROPERTY VKR_MODULE_BUILDS)
  if(build IN_LIST known)
    message(FATAL_ERROR "module build ${build} registered twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY VKR_MODULE_BUILDS ${build})
  set(sources "")
  foreach(s IN LISTS B_SOURCES)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_LIST_DIR})
    list(APPEND sources ${abs})
  endforeach()
  foreach(key AUX REAL INT STR EVENTS FILES NOISE)
    if(NOT DEFINED B_${key})
      set(B_${key} 0)
    endif()
  endforeach()
  if(B_PORTS)
    string(JOIN "," ports ${B_PORTS})
  else()
    set(ports "-")
  endif()
  if(B_INTERNAL)
    string(JOIN "," internal ${B_INTERNAL})
  else()
    set(internal "-")
  endif()
  set(p VKR_BUILD_${build})
  set_property(GLOBAL PROPERTY ${p}_SOURCES "${sources}")
  set_property(GLOBAL PROPERTY ${p}_DEFINITIONS "${B_DEFINITIONS}")
  set_property(GLOBAL PROPERTY ${p}_RELEASES "${B_RELEASES}")
  set_property(GLOBAL PROPERTY ${p}_CONFIG_LABEL "${B_CONFIG_LABEL}")
  set_property(GLOBAL PROPERTY ${p}_MANIFEST
    "events=${B_EVENTS} files=${B_FILES} noise=${B_NOISE} real=${B_REAL} int=${B_INT} str=${B_STR} ports=${ports} internal=${internal} aux=${B_AUX}")
  set_property(GLOBAL PROPERTY ${p}_CHECKS
    VKR_MANIFEST_REAL=${B_REAL} VKR_MANIFEST_INT=${B_INT} VKR_MANIFEST_STR=${B_STR}
    VKR_MANIFEST_EVENTS=${B_EVENTS} VKR_MANIFEST_FILES=${B_FILES} VKR_MANIFEST_NOISE=${B_NOISE}
    VKR_MANIFEST_AUX=${B_AUX} "VKR_MANIFEST_PORTS=\"${ports}\"" "VKR_MANIFEST_INTERNAL=\"${internal}\"")
endfunction()

# The object library of one build for one release (created once).
function(vkr_module_build_object build rel out)
  set(target vkrmod_${build}_${rel})
  if(NOT TARGET ${target})
    set(p VKR_BUILD_${build})
    get_property(sources GLOBAL PROPERTY ${p}_SOURCES)
    get_property(defs GLOBAL PROPERTY ${p}_DEFINITIONS)
    get_property(checks GLOBAL PROPERTY ${p}_CHECKS)
    add_library(${target} OBJECT ${sources})
    target_link_libraries(${target} PRIVATE vkrt_${rel})
    target_compile_definitions(${target} PRIVATE
      VKR_BUILD_ID=${build} VKR_MODULE_REGISTER_FN=vkr_module_register_${build} ${checks} ${defs})
    target_compile_options(${target} PRIVATE ${VKR_MODULE_COMPILE_OPTIONS})
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  endif()
  set(${out} ${target} PARENT_SCOPE)
endfunction()

# The version script of a release: the registration entries and every name
# the runtime archive exports (strong global symbols of default visibility),
# regenerated whenever the archive changes.
function(vkr_release_version_script rel out)
  set(map ${CMAKE_BINARY_DIR}/modules/vkrt_${rel}.map)
  if(NOT TARGET vkrt_${rel}_exports)
    add_custom_command(OUTPUT ${map}
      COMMAND ${CMAKE_COMMAND} -DARCHIVE=$<TARGET_FILE:vkrt_${rel}> -DOUT=${map}
              -P ${PROJECT_SOURCE_DIR}/cmake/VkrRuntimeExports.cmake
      DEPENDS vkrt_${rel} ${PROJECT_SOURCE_DIR}/cmake/VkrRuntimeExports.cmake
      COMMENT "Exported names of the ${rel} runtime release"
      VERBATIM)
    add_custom_target(vkrt_${rel}_exports DEPENDS ${map})
  endif()
  set(${out} ${map} PARENT_SCOPE)
endfunction()

function(vkr_add_model_library desc)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "OUTPUT_DIR;LIST" "")
  if(NOT L_OUTPUT_DIR)
    set(L_OUTPUT_DIR ${VKR_LIBRARY_DIR})
  endif()
  if(NOT L_LIST)
    set(L_LIST VKR_MODEL_LIBRARIES)
  endif()
  get_filename_component(name ${desc} NAME_WLE)
  # Editing a description re-runs the configuration.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${desc})
  file(STRINGS ${desc} lines)
  get_property(known GLOBAL PROPERTY VKR_MODULE_BUILDS)
  set(rel "")
  set(builds "")
  set(models "")
  set(configs "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" ";" words "${line}")
    list(POP_FRONT words keyword)
    if(keyword STREQUAL "release")
      list(LENGTH words n)
      if(NOT n EQUAL 1 OR NOT words MATCHES "^(older|newer)$")
        message(FATAL_ERROR "${desc}: bad line '${line}'")
      endif()
      set(rel ${words})
    elseif(keyword STREQUAL "module")
      list(POP_FRONT words build)
      if(NOT build)
        message(FATAL_ERROR "${desc}: module line without a build")
      endif()
      if(NOT build IN_LIST known)
        message(STATUS "Skipping library ${name}: build ${build} is not available")
        return()
      endif()
      set(model ${build})
      get_property(config GLOBAL PROPERTY VKR_BUILD_${build}_CONFIG_LABEL)
      foreach(w IN LISTS words)
        if(w MATCHES "^model=([A-Za-z0-9_.:#+-]+)$")
          set(model ${CMAKE_MATCH_1})
        elseif(w MATCHES "^config=([A-Za-z0-9_.:#+-]+)$")
          set(config ${CMAKE_MATCH_1})
        else()
          message(FATAL_ERROR "${desc}: bad item '${w}' in '${line}'")
        endif()
      endforeach()
      list(APPEND builds ${build})
      list(APPEND models ${model})
      list(APPEND configs ${config})
    else()
      message(FATAL_ERROR "${desc}: unknown line '${line}'")
    endif()
  endforeach()
  list(LENGTH builds count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${desc}: no module")
  endif()
  if(rel STREQUAL "")
    list(GET builds 0 first)
    get_property(rels GLOBAL PROPERTY VKR_BUILD_${first}_RELEASES)
    list(GET rels 0 rel)
  endif()

  set(objects "")
  set(entries "")
  set(cdecls "")
  set(cdefs "")
  set(manifest "library ${name}\nrelease ${rel}\n")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    list(GET builds ${i} build)
    list(GET models ${i} model)
    list(GET configs ${i} config)
    get_property(rels GLOBAL PROPERTY VKR_BUILD_${build}_RELEASES)
    if(NOT rel IN_LIST rels)
      message(FATAL_ERROR "${desc}: build ${build} is not built for the ${rel} release")
    endif()
    string(MD5 g1 "${model}")
    string(MD5 g2 "${config}")
    set(entry registerCallbacks_${g1}_${g2})
    if(entry IN_LIST entries)
      message(FATAL_ERROR "${desc}: two modules share the entry of model '${model}', configuration '${config}'")
    endif()
    list(APPEND entries ${entry})
    vkr_module_build_object(${build} ${rel} obj)
    if(NOT obj IN_LIST objects)
      list(APPEND objects ${obj})
      string(APPEND cdecls "void vkr_module_register_${build}(struct s_VKR_ModuleDesc *pMD, const char *sourceFile);\n")
    endif()
    string(APPEND cdefs
      "__attribute__((visibility(\"default\"))) void ${entry}(struct s_VKR_ModuleDesc *pMD)\n"
      "{\n    vkr_module_register_${build}(pMD, \"${g1}_${g2}\");\n}\n\n")
    get_property(facts GLOBAL PROPERTY VKR_BUILD_${build}_MANIFEST)
    string(APPEND manifest "module ${i} entry=${entry} build=${build} model=${model} config=${config} ${facts}\n")
  endforeach()

  set(gen ${CMAKE_BINARY_DIR}/modules/libs)
  set(csrc "/* Registration entries of ${name} (generated from libraries/${name}.lib). */\n")
  string(APPEND csrc "struct s_VKR_ModuleDesc;\n${cdecls}\n${cdefs}")
  file(GENERATE OUTPUT ${gen}/${name}_entries.c CONTENT "${csrc}")
  file(GENERATE OUTPUT ${L_OUTPUT_DIR}/${name}.manifest CONTENT "${manifest}")

  vkr_release_version_script(${rel} map)
  set(target vkrlib_${name})
  set(objexprs "")
  foreach(obj IN LISTS objects)
    list(APPEND objexprs $<TARGET_OBJECTS:${obj}>)
  endforeach()
  add_library(${target} SHARED ${gen}/${name}_entries.c ${objexprs})
  add_dependencies(${target} vkrt_${rel}_exports)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${L_OUTPUT_DIR}
    C_VISIBILITY_PRESET hidden
    LINKER_LANGUAGE CXX
    LINK_DEPENDS ${map})
  # -Bsymbolic: the library binds its own runtime, whatever other releases
  # the host has loaded.
  target_link_options(${target} PRIVATE -nodefaultlibs ${VKR_LIBRARY_FOLD_OPTIONS} -Wl,-Bsymbolic -Wl,--version-script=${map})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,vkrt_${rel}>" c gcc_s gcc)
  set_property(GLOBAL APPEND PROPERTY ${L_LIST} ${name})
  set_property(GLOBAL PROPERTY VKR_MODEL_LIBRARY_${name}_TARGET ${target})
endfunction()
