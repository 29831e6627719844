# Turns the application description in app/ into C++ tables (cmake -P, at build time).
# Inputs: APP_DIR (the app/ folder), OUT (the .cpp to write).
# The permission sets are expanded and the capability resolved here, so the program only carries
# the finished grant table.

cmake_minimum_required(VERSION 3.25)

function(json_get out json)
  string(JSON value ERROR_VARIABLE err GET "${json}" ${ARGN})
  if(err)
    message(FATAL_ERROR "app description: ${err}")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(json_list out json)
  string(JSON type ERROR_VARIABLE err TYPE "${json}" ${ARGN})
  set(items "")
  if(NOT err AND type STREQUAL "ARRAY")
    string(JSON n LENGTH "${json}" ${ARGN})
    if(n GREATER 0)
      math(EXPR last "${n} - 1")
      foreach(i RANGE ${last})
        string(JSON item GET "${json}" ${ARGN} ${i})
        list(APPEND items "${item}")
      endforeach()
    endif()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# C++ string literal of a UTF-8 text (the em dash of the description passes through as bytes).
function(cxx_string out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# Variable keys may not contain ':' in ${} references.
function(key out text)
  string(REPLACE ":" "." text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- permission manifests ---------------------------------------------------------------------
file(GLOB manifest_files "${APP_DIR}/permissions/*.json")
set(permission_total 0)
set(manifest_names "")
foreach(file ${manifest_files})
  file(READ "${file}" json)
  json_get(name "${json}" name)
  list(APPEND manifest_names "${name}")
  key(k "${name}")
  string(REGEX REPLACE "^core:" "" plugin "${name}")
  json_list(commands "${json}" commands)
  set(perms "")
  foreach(cmd ${commands})
    string(REPLACE "_" "-" dashed "${cmd}")
    set(PERM_${k}_allow-${dashed}_ALLOW "plugin:${plugin}|${cmd}")
    set(PERM_${k}_deny-${dashed}_DENY "plugin:${plugin}|${cmd}")
    list(APPEND perms "allow-${dashed}" "deny-${dashed}")
  endforeach()
  string(JSON extra_count ERROR_VARIABLE no_extra LENGTH "${json}" extra)
  if(NOT no_extra AND extra_count GREATER 0)
    math(EXPR last "${extra_count} - 1")
    foreach(i RANGE ${last})
      string(JSON id MEMBER "${json}" extra ${i})
      list(APPEND perms "${id}")
      foreach(kind allow deny)
        json_list(cmds "${json}" extra ${id} ${kind})
        string(TOUPPER "${kind}" upper)
        set(full "")
        foreach(cmd ${cmds})
          list(APPEND full "plugin:${plugin}|${cmd}")
        endforeach()
        set(PERM_${k}_${id}_${upper} "${full}")
      endforeach()
      json_list(scope "${json}" extra ${id} scope allow)
      set(urls "")
      foreach(entry ${scope})
        json_get(url "${entry}" url)
        list(APPEND urls "${url}")
      endforeach()
      set(PERM_${k}_${id}_SCOPE "${urls}")
      set(PERM_${k}_${id}_PLUGIN "${plugin}")
    endforeach()
  endif()
  set(PERMS_${k} "${perms}")
  list(LENGTH perms count)
  math(EXPR permission_total "${permission_total} + ${count}")
  json_list(members "${json}" default)
  set(SET_${k}_default "${members}")
  set(MANIFEST_${k} TRUE)
endforeach()
list(LENGTH manifest_names manifest_count)

# Expands a permission or set identifier; results accumulate in EXP_ALLOW, EXP_DENY, EXP_SCOPE
# (scope entries as "plugin|pattern").
function(expand id context)
  if(id MATCHES ":")
    string(FIND "${id}" ":" pos REVERSE)
    string(SUBSTRING "${id}" 0 ${pos} manifest)
    math(EXPR rest "${pos} + 1")
    string(SUBSTRING "${id}" ${rest} -1 local)
  else()
    set(manifest "${context}")
    set(local "${id}")
  endif()
  # A bare manifest name such as `core:default` splits into `core` and `default`.
  key(k "${manifest}")
  if(NOT MANIFEST_${k})
    message(FATAL_ERROR "app description: no permission manifest `${manifest}` (for `${id}`)")
  endif()
  if(DEFINED SET_${k}_${local})
    foreach(member ${SET_${k}_${local}})
      expand("${member}" "${manifest}")
    endforeach()
  elseif("${local}" IN_LIST PERMS_${k})
    list(APPEND EXP_ALLOW ${PERM_${k}_${local}_ALLOW})
    list(APPEND EXP_DENY ${PERM_${k}_${local}_DENY})
    foreach(url ${PERM_${k}_${local}_SCOPE})
      list(APPEND EXP_SCOPE "${PERM_${k}_${local}_PLUGIN}|${url}")
    endforeach()
  else()
    message(FATAL_ERROR "app description: `${local}` is not in manifest `${manifest}`")
  endif()
  set(EXP_ALLOW "${EXP_ALLOW}" PARENT_SCOPE)
  set(EXP_DENY "${EXP_DENY}" PARENT_SCOPE)
  set(EXP_SCOPE "${EXP_SCOPE}" PARENT_SCOPE)
endfunction()

# --- the capability ---------------------------------------------------------------------------
file(READ "${APP_DIR}/capabilities/main.json" capability)
json_list(cap_windows "${capability}" windows)
json_list(cap_permissions "${capability}" permissions)
list(LENGTH cap_windows n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "app description: the capability must name exactly one window")
endif()
list(GET cap_windows 0 cap_window)

set(EXP_ALLOW "")
set(EXP_DENY "")
set(EXP_SCOPE "")
foreach(perm ${cap_permissions})
  expand("${perm}" "")
endforeach()
if(EXP_DENY)
  message(FATAL_ERROR "app description: denied commands are not supported: ${EXP_DENY}")
endif()

# One grant per allowing permission: count repeats.
set(granted "")
foreach(cmd ${EXP_ALLOW})
  string(MAKE_C_IDENTIFIER "${cmd}" id)
  if(NOT DEFINED GRANTS_${id})
    set(GRANTS_${id} 0)
    list(APPEND granted "${cmd}")
  endif()
  math(EXPR GRANTS_${id} "${GRANTS_${id}} + 1")
endforeach()
list(SORT granted)

# --- the rest of the description ----------------------------------------------------------------
file(READ "${APP_DIR}/identity.json" identity)
file(READ "${APP_DIR}/window.json" window)
file(READ "${APP_DIR}/security.json" security)

json_get(product_name "${identity}" productName)
json_get(version "${identity}" version)
json_get(identifier "${identity}" identifier)
json_get(e2e_identifier "${identity}" e2eIdentifier)
json_get(pkg_description "${identity}" package description)
json_get(pkg_authors "${identity}" package authors)
json_get(pkg_short "${identity}" package shortName)
if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "app description: version `${version}` is not major.minor.patch")
endif()
set(v_major ${CMAKE_MATCH_1})
set(v_minor ${CMAKE_MATCH_2})
set(v_patch ${CMAKE_MATCH_3})
json_get(csp "${security}" csp)

set(out "// Generated from app/ by gen_app_context.cmake: never edit.\n")
string(APPEND out "#include \"platform/app_context.hpp\"\n\nnamespace korvane::platform {\nnamespace {\n\n")

string(APPEND out "constexpr CommandGrantRow kGrants[] = {\n")
list(LENGTH granted grant_names)
set(grant_total 0)
foreach(cmd ${granted})
  string(MAKE_C_IDENTIFIER "${cmd}" id)
  cxx_string(lit "${cmd}")
  cxx_string(win "${cap_window}")
  string(APPEND out "    {${lit}, ${GRANTS_${id}}, ${win}},\n")
  math(EXPR grant_total "${grant_total} + ${GRANTS_${id}}")
endforeach()
string(APPEND out "};\n\nconstexpr ScopeRow kGlobalScopes[] = {\n")
foreach(entry ${EXP_SCOPE})
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} plugin)
  math(EXPR rest "${bar} + 1")
  string(SUBSTRING "${entry}" ${rest} -1 url)
  cxx_string(p "${plugin}")
  cxx_string(u "${url}")
  string(APPEND out "    {${p}, ${u}},\n")
endforeach()
string(APPEND out "};\n\n}  // namespace\n\n")

foreach(field label url title)
  json_get(w_${field} "${window}" ${field})
  cxx_string(w_${field} "${w_${field}}")
endforeach()
foreach(field width height minWidth minHeight narrowWidth narrowHeight)
  json_get(w_${field} "${window}" ${field})
endforeach()
foreach(field center visible decorations dragDropEnabled shadow resizable focus incognito
              zoomHotkeysEnabled)
  json_get(w_${field} "${window}" ${field})
  if(w_${field})
    set(w_${field} true)
  else()
    set(w_${field} false)
  endif()
endforeach()
json_list(bg "${window}" backgroundColor)
string(REPLACE ";" ", " bg "${bg}")

foreach(v product_name version identifier e2e_identifier pkg_description pkg_authors pkg_short csp)
  cxx_string(${v}_lit "${${v}}")
endforeach()
cxx_string(cap_window_lit "${cap_window}")

string(APPEND out "const AppContext& generated_context() {
    static const AppContext context{
        .identity = {.product_name = ${product_name_lit},
                     .version = ${version_lit},
                     .identifier = ${identifier_lit},
                     .e2e_identifier = ${e2e_identifier_lit}},
        .package = {.name = ${product_name_lit},
                    .version = {${v_major}, ${v_minor}, ${v_patch}, \"\", \"\"},
                    .authors = ${pkg_authors_lit},
                    .description = ${pkg_description_lit},
                    .short_name = ${pkg_short_lit}},
        .window = {.label = ${w_label},
                   .url = ${w_url},
                   .title = ${w_title},
                   .width = ${w_width},
                   .height = ${w_height},
                   .min_width = ${w_minWidth},
                   .min_height = ${w_minHeight},
                   .narrow_width = ${w_narrowWidth},
                   .narrow_height = ${w_narrowHeight},
                   .center = ${w_center},
                   .visible = ${w_visible},
                   .decorations = ${w_decorations},
                   .drag_drop_enabled = ${w_dragDropEnabled},
                   .shadow = ${w_shadow},
                   .resizable = ${w_resizable},
                   .focus = ${w_focus},
                   .incognito = ${w_incognito},
                   .zoom_hotkeys_enabled = ${w_zoomHotkeysEnabled},
                   .background = {${bg}}},
        .csp = ${csp_lit},
        .capability_window = ${cap_window_lit},
        .grants = kGrants,
        .global_scopes = kGlobalScopes,
        .permission_manifests = ${manifest_count},
        .permission_count = ${permission_total},
    };
    return context;
}

}  // namespace korvane::platform
")

message(STATUS "app context: ${grant_names} granted commands, ${grant_total} grants, "
               "${manifest_count} manifests with ${permission_total} permissions")
# Only touch the output when it changes, so a rebuild does not recompile it needlessly.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${out}")
