! Compiled without the preprocessor: the path comes from the include file.
program where_fortran
  implicit none
  include 'app_messages.inc'
  write (*, '(a)') app_messages
end program where_fortran
