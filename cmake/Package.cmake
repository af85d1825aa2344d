# The Debian package (scripts/package, `cpack` in a build folder): the programs and the shipped
# settings under /opt/vodserver, the service manager's boot unit, and maintainer scripts that
# install, start, stop and remove the services through rigger.
set(KX_INSTALL_DIR /opt/vodserver)
string(REGEX REPLACE "^/" "" kx_package_root ${KX_INSTALL_DIR})

# cpack installs what is built already (the `programs` target builds it): without this its
# install step would first build every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

get_property(kx_programs GLOBAL PROPERTY KX_PROGRAMS)
install(TARGETS ${kx_programs} RUNTIME DESTINATION ${kx_package_root}/bin)
foreach(lib librigger crashmail)
  if(TARGET ${lib})
    install(TARGETS ${lib} LIBRARY DESTINATION ${kx_package_root}/bin)
  endif()
endforeach()
# Shipped settings: conf/ as the subsystems staged it (the staged boot unit names the build's
# svcctl: the package has its own). The crash reporter's settings files in bin/ are not shipped:
# the library writes one with the defaults when it is missing, and an upgrade never replaces what
# the operator set there.
# The console's icons are drawn by the build, so the folder is taken as it is when cpack runs.
if(TARGET lookout_icons)
  install(DIRECTORY ${KX_STAGE_DIR}/bin/ico DESTINATION ${kx_package_root}/bin)
endif()
file(GLOB kx_conf_files ${KX_STAGE_DIR}/conf/*)
list(FILTER kx_conf_files EXCLUDE REGEX "\\.service$")
install(FILES ${kx_conf_files} DESTINATION ${kx_package_root}/conf)
foreach(sub dat stat sysfile log)
  install(DIRECTORY DESTINATION ${kx_package_root}/${sub})
endforeach()

set(kx_package_build ${CMAKE_BINARY_DIR}/package)
set(KX_SVCCTL ${KX_INSTALL_DIR}/bin/svcctl)
configure_file(${PROJECT_SOURCE_DIR}/platform/service/svcctl/vodserver-services.service.in
               ${kx_package_build}/vodserver-services.service @ONLY)
install(FILES ${kx_package_build}/vodserver-services.service DESTINATION lib/systemd/system)

# The operator's settings survive an upgrade: dpkg keeps an edited settings file.
set(kx_conffiles "")
foreach(f ${kx_conf_files})
  get_filename_component(name ${f} NAME)
  string(APPEND kx_conffiles "${KX_INSTALL_DIR}/conf/${name}\n")
endforeach()
file(WRITE ${kx_package_build}/conffiles "${kx_conffiles}")
foreach(script preinst postinst prerm postrm)
  configure_file(${PROJECT_SOURCE_DIR}/package/${script}.in ${kx_package_build}/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vodserver)
set(CPACK_PACKAGE_VERSION ${KX_PROGRAM_VERSION})
set(CPACK_PACKAGE_CONTACT "VOD server maintainers <root@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Server side of a peer-to-peer video-on-demand network")
set(CPACK_PACKAGE_DESCRIPTION "Publish service (tessera), data transmission service (conveyor), daemon service
 (sentinel), the operator's console (lookout), the service manager svcctl, the installer tools
 and the crash reporter.")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${kx_package_build}/preinst ${kx_package_build}/postinst ${kx_package_build}/prerm ${kx_package_build}/postrm ${kx_package_build}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
