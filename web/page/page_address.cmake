# The address where the page will be served, which crawlers need absolute in og:url and og:image.
# It goes into the page's markup and through the build's command lines, so only an http or https
# address of a folder passes, in characters that make no markup, entity or shell word.
function(tamsel_check_page_address address)
  if(address STREQUAL "")
    return()
  endif()
  set(part "[A-Za-z0-9._~%+,=@-]")
  if(NOT address MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?/(${part}+/)*$")
    message(FATAL_ERROR
      "TAMSEL_WEB_ADDRESS is '${address}', which is not the address of the page's folder, such "
      "as https://example.org/tamsel/: http:// or https://, a host, a path that ends in /, and "
      "only letters, digits and . _ ~ % + , = @ - in its path")
  endif()
endfunction()
