! The error-message processor and the message-file reader for Fortran 2008:
! thin wrappers over the C interface (errproc/errproc_c.h). Character
! arguments may have any length and are passed whole; text drop-in values
! lose their trailing blanks unless the key index is negative.
!
!   use catforge_errproc
!   call e1psh('LINSOL')
!   call e1prmi(1, n)
!   call e1mes(5, 2, 'The order of the matrix must be positive; N = %(I1).')
!   call e1pop('LINSOL')
module catforge_errproc
  use, intrinsic :: iso_c_binding, only: c_char, c_int, c_int32_t, c_float, c_double, &
                                          c_size_t, c_ptr, c_null_ptr, c_associated
  implicit none
  private

  public :: e1psh, e1pop, e1mes, e1emit, e1pend, e1prmi, e1prmr, e1prmd, e1prml
  public :: imach, umach
  public :: message_file, open_messages, read_message, close_messages

  !> Results of read_message, and the open status of a file that is not a message file.
  integer, parameter, public :: catforge_found = 0
  integer, parameter, public :: catforge_no_message = 1
  integer, parameter, public :: catforge_not_in_catalogue = 2
  integer, parameter, public :: catforge_read_failed = 3
  integer, parameter, public :: catforge_not_a_message_file = -1

  !> An open message file.
  type :: message_file
    private
    type(c_ptr) :: file = c_null_ptr
  end type message_file

  interface
    subroutine c_e1psh(name, length) bind(C, name='catforge_e1psh_n')
      import :: c_char, c_size_t
      character(kind=c_char), intent(in) :: name(*)
      integer(c_size_t), value :: length
    end subroutine c_e1psh

    subroutine c_e1pop(name, length) bind(C, name='catforge_e1pop_n')
      import :: c_char, c_size_t
      character(kind=c_char), intent(in) :: name(*)
      integer(c_size_t), value :: length
    end subroutine c_e1pop

    subroutine c_e1mes(type, code, text, length) bind(C, name='catforge_e1mes_n')
      import :: c_char, c_int, c_size_t
      integer(c_int), value :: type, code
      character(kind=c_char), intent(in) :: text(*)
      integer(c_size_t), value :: length
    end subroutine c_e1mes

    subroutine c_e1emit() bind(C, name='catforge_e1emit')
    end subroutine c_e1emit

    function c_e1pend() bind(C, name='catforge_e1pend') result(r)
      import :: c_int
      integer(c_int) :: r
    end function c_e1pend

    subroutine c_e1prmi(index, value) bind(C, name='catforge_e1prmi')
      import :: c_int, c_int32_t
      integer(c_int), value :: index
      integer(c_int32_t), value :: value
    end subroutine c_e1prmi

    subroutine c_e1prmr(index, value) bind(C, name='catforge_e1prmr')
      import :: c_int, c_float
      integer(c_int), value :: index
      real(c_float), value :: value
    end subroutine c_e1prmr

    subroutine c_e1prmd(index, value) bind(C, name='catforge_e1prmd')
      import :: c_int, c_double
      integer(c_int), value :: index
      real(c_double), value :: value
    end subroutine c_e1prmd

    subroutine c_e1prml(index, text, length) bind(C, name='catforge_e1prml_n')
      import :: c_int, c_char, c_size_t
      integer(c_int), value :: index
      character(kind=c_char), intent(in) :: text(*)
      integer(c_size_t), value :: length
    end subroutine c_e1prml

    function c_imach(n) bind(C, name='catforge_imach') result(r)
      import :: c_int, c_int32_t
      integer(c_int), value :: n
      integer(c_int32_t) :: r
    end function c_imach

    subroutine c_umach(n, unit) bind(C, name='catforge_umach')
      import :: c_int
      integer(c_int), value :: n
      integer(c_int), intent(inout) :: unit
    end subroutine c_umach

    function c_open_messages(path, length, error) bind(C, name='catforge_open_messages_n') &
        result(file)
      import :: c_char, c_size_t, c_int, c_ptr
      character(kind=c_char), intent(in) :: path(*)
      integer(c_size_t), value :: length
      integer(c_int), intent(out) :: error
      type(c_ptr) :: file
    end function c_open_messages

    function c_read_message(file, number, text, capacity, length, int_keys, float_keys) &
        bind(C, name='catforge_read_message') result(status)
      import :: c_ptr, c_int32_t, c_char, c_size_t, c_int
      type(c_ptr), value :: file
      integer(c_int32_t), value :: number
      character(kind=c_char), intent(inout) :: text(*)
      integer(c_size_t), value :: capacity
      integer(c_size_t), intent(out) :: length
      integer(c_int), intent(out) :: int_keys, float_keys
      integer(c_int) :: status
    end function c_read_message

    subroutine c_close_messages(file) bind(C, name='catforge_close_messages')
      import :: c_ptr
      type(c_ptr), value :: file
    end subroutine c_close_messages
  end interface

contains

  !> Pushes a routine name (first 32 characters).
  subroutine e1psh(name)
    character(len=*), intent(in) :: name
    call c_e1psh(name, int(len(name), c_size_t))
  end subroutine e1psh

  !> Pops the routine name, which must match the top of the stack.
  subroutine e1pop(name)
    character(len=*), intent(in) :: name
    call c_e1pop(name, int(len(name), c_size_t))
  end subroutine e1pop

  !> Issues a message of error type 1 to 7 (or -1: keep) with a code and a text.
  subroutine e1mes(type, code, text)
    integer, intent(in) :: type, code
    character(len=*), intent(in) :: text
    call c_e1mes(int(type, c_int), int(code, c_int), text, int(len(text), c_size_t))
  end subroutine e1mes

  !> Prints the pending message, if any.
  subroutine e1emit()
    call c_e1emit()
  end subroutine e1emit

  !> Deferred-stop query for error types 6 and 7: non-zero means stop.
  integer function e1pend()
    e1pend = int(c_e1pend())
  end function e1pend

  !> Sets the integer drop-in value %(I<index>).
  subroutine e1prmi(index, value)
    integer, intent(in) :: index, value
    call c_e1prmi(int(index, c_int), int(value, c_int32_t))
  end subroutine e1prmi

  !> Sets the real drop-in value %(R<index>).
  subroutine e1prmr(index, value)
    integer, intent(in) :: index
    real, intent(in) :: value
    call c_e1prmr(int(index, c_int), real(value, c_float))
  end subroutine e1prmr

  !> Sets the double-precision drop-in value %(D<index>).
  subroutine e1prmd(index, value)
    integer, intent(in) :: index
    double precision, intent(in) :: value
    call c_e1prmd(int(index, c_int), real(value, c_double))
  end subroutine e1prmd

  !> Sets the text drop-in value %(L<|index|>).
  subroutine e1prml(index, text)
    integer, intent(in) :: index
    character(len=*), intent(in) :: text
    call c_e1prml(int(index, c_int), text, int(len(text), c_size_t))
  end subroutine e1prml

  !> Integer machine constant n (1 to 12).
  integer function imach(n)
    integer, intent(in) :: n
    imach = int(c_imach(int(n, c_int)))
  end function imach

  !> Unit number n (1 to 3) into unit, or unit into entry -n (n = -1 to -3).
  subroutine umach(n, unit)
    integer, intent(in) :: n
    integer, intent(inout) :: unit
    integer(c_int) :: u
    u = int(unit, c_int)
    call c_umach(int(n, c_int), u)
    unit = int(u)
  end subroutine umach

  !> Opens a message file read-only (the path without its trailing blanks);
  !> status 0, an errno value, or catforge_not_a_message_file.
  subroutine open_messages(path, handle, status)
    character(len=*), intent(in) :: path
    type(message_file), intent(out) :: handle
    integer, intent(out) :: status
    integer(c_int) :: error
    handle%file = c_open_messages(path, int(len_trim(path), c_size_t), error)
    status = int(error)
  end subroutine open_messages

  !> Reads message n into text (blank-filled after it); length is the stored
  !> text's length, which may exceed len(text) (text then holds its start);
  !> status is one of the catforge_found ... results.
  subroutine read_message(handle, n, text, length, status, int_keys, float_keys)
    type(message_file), intent(in) :: handle
    integer, intent(in) :: n
    character(len=*), intent(out) :: text
    integer, intent(out) :: length, status
    integer, intent(out), optional :: int_keys, float_keys
    integer(c_size_t) :: got
    integer(c_int) :: ik, fk
    text = ' '
    status = int(c_read_message(handle%file, int(n, c_int32_t), text, &
                                int(len(text), c_size_t), got, ik, fk))
    length = int(got)
    if (length < len(text)) text(length + 1:) = ' '
    if (present(int_keys)) int_keys = int(ik)
    if (present(float_keys)) float_keys = int(fk)
  end subroutine read_message

  !> Closes a message file.
  subroutine close_messages(handle)
    type(message_file), intent(inout) :: handle
    if (c_associated(handle%file)) call c_close_messages(handle%file)
    handle%file = c_null_ptr
  end subroutine close_messages

end module catforge_errproc
