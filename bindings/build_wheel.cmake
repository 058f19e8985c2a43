# Builds the qkkeydev wheel from a copy of the package's files, so that the
# build leaves nothing in the source tree, and shows setuptools' output only
# when it fails.
#   cmake -DPYTHON=... -DSOURCE=bindings/python -DCOPY=<dir> -DOUTPUT=<dir> -DWHEEL=<file> -P build_wheel.cmake
file(REMOVE_RECURSE ${COPY})
file(GLOB package_files ${SOURCE}/qkkeydev/*.py ${SOURCE}/qkkeydev/py.typed)
file(COPY ${SOURCE}/pyproject.toml ${SOURCE}/README.md DESTINATION ${COPY})
file(COPY ${package_files} DESTINATION ${COPY}/qkkeydev)
file(REMOVE ${WHEEL})
execute_process(
  COMMAND ${PYTHON} -m build --no-isolation --wheel --outdir ${OUTPUT} ${COPY}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0 OR NOT EXISTS ${WHEEL})
  message(FATAL_ERROR "${PYTHON} -m build of ${SOURCE} failed (status ${status}):\n${output}")
endif()
