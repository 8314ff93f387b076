# Our own code builds warning-free; third-party headers are included as system headers. Two of
# g++ 12's warnings come from what its optimiser inlines and fire on correct code there:
# -Wrestrict on "text" + std::string (GCC bug 105651, mended in g++ 13) and -Wmaybe-uninitialized
# through the standard library's std::function, std::string, std::optional and std::variant (more
# of them under the sanitizers). In optimised builds those two are printed but do not stop the
# build; every other warning stops every build, and `make test` builds an optimised configuration
# so that warnings only the optimiser finds are seen.
function(kvx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-missing-field-initializers
    $<$<AND:$<CXX_COMPILER_ID:GNU>,$<NOT:$<CONFIG:Debug>>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
endfunction()
