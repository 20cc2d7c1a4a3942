! The error-message processor and the message-file reader for Fortran 2008:
! thin wrappers over the C interface (catforge/errproc_c.h). Character
! arguments may have any length and are passed whole; text drop-in values
! lose their trailing blanks unless the key index is negative. Integer and
! logical arguments may be of the default kinds or of 8 bytes (a program
! built with -fdefault-integer-8): every routine is a generic over both;
! integers beyond 32 bits are cut to the nearest 32-bit value.
!
!   use catforge_errproc
!   call set_message_file('messages.daf')        ! or CATFORGE_MESSAGES
!   call e1psh('LINSOL')
!   call e1prmi(1, n)
!   call issue(catforge_warning, 17, 'The order N = %(I1) is not positive.')
!   call e1pop('LINSOL')                         ! back at the caller: printed
!
! The function issue_result issues the same way and tells where the text came
! from: catforge_found, or why the fallback was issued instead
! (catforge_no_message_file: message_file_reason() says why in words).
!
! Messages in the user's language: the base file is directory/name, the file of
! language L is directory/L/name; each message takes the text of the first of
! the user's languages whose file holds it (set_language for the calling
! thread, else LANGUAGE, LC_ALL, LC_MESSAGES, LANG), else the base file's:
!
!   call set_message_files('/usr/share/linsol', 'messages.daf')
!   call set_language('de:fr')                   ! this thread; '' the base only
!   call use_environment_language()              ! the environment's again
!   print *, language_file_reason('de')          ! why de's file is passed over
!
! Stops the caller handles itself (the control flag):
!
!   call set_stop_mode(catforge_stop_return)
!   call solve(a, n)
!   if (stop_status() /= 0) then
!     call clear_stop()
!     return
!   end if
!
! Where messages go: to the unit umach gives for index 3, standard output
! (6) unless changed; call umach(-3, u) with u = 0 sends them to standard
! error. Before each call that may print, the module flushes output_unit
! and error_unit, so lines the program printed itself keep their place. A
! message handler (set_message_handler) takes the messages as data instead.
!
! What prints when, under the initial settings (set_type_print, _stop and
! _traceback change them by type, for the calling thread):
!   catforge_note, catforge_alert  never printed, never stop
!   catforge_warning               printed when the routine holding it
!                                  returns to the caller's own code
!   catforge_fatal                 printed then, and the program stops
!   catforge_terminal              printed at once; stops when its routine returns
!   catforge_warning_immediate     printed at once
!   catforge_fatal_immediate       printed at once; stops at the next return
!                                  to the caller's own code
! A code of 0 (or type 0) is no message: the waiting message and the drop-in
! values are discarded and nothing is printed.
module catforge_errproc
  use, intrinsic :: iso_c_binding, only: c_char, c_int, c_int32_t, c_float, c_double, &
                                          c_size_t, c_ptr, c_null_ptr, c_associated, &
                                          c_funptr, c_funloc, c_null_funptr, c_null_char, &
                                          c_f_pointer
  use, intrinsic :: iso_fortran_env, only: int32, int64, output_unit, error_unit
  implicit none
  private

  public :: e1psh, e1pop, e1mes, e1emit, e1pend, e1prmi, e1prmr, e1prmd, e1prml
  public :: imach, umach
  public :: message_file, open_messages, read_message, close_messages
  public :: set_type_print, set_type_stop, set_type_traceback
  public :: set_message_file, issue, issue_result, message_file_reason, last_error
  public :: set_message_files, catforge_set_message_files, set_language
  public :: use_environment_language, language_file_reason, message_language
  public :: set_stop_mode, stop_status, clear_stop, set_stop_handler
  public :: catforge_message, catforge_traceback_row, set_message_handler
  public :: message_text, message_lines, message_routine, message_rows, row_routine
  public :: stop_handler, message_handler

  ! Logical kinds: the default one and that of -fdefault-integer-8.
  integer, parameter :: lk4 = 4, lk8 = 8

  !> Results of read_message and issue_result, and the open status of a file that is not a
  !> message file.
  integer, parameter, public :: catforge_found = 0
  integer, parameter, public :: catforge_no_message = 1
  integer, parameter, public :: catforge_not_in_catalogue = 2
  integer, parameter, public :: catforge_read_failed = 3
  integer, parameter, public :: catforge_no_message_file = 4  ! issue_result only
  integer, parameter, public :: catforge_not_a_message_file = -1

  !> Error types, as e1mes and issue take them.
  integer, parameter, public :: catforge_note = 1
  integer, parameter, public :: catforge_alert = 2
  integer, parameter, public :: catforge_warning = 3
  integer, parameter, public :: catforge_fatal = 4
  integer, parameter, public :: catforge_terminal = 5
  integer, parameter, public :: catforge_warning_immediate = 6
  integer, parameter, public :: catforge_fatal_immediate = 7

  !> Stop modes: hand the stop to the stop handler (the default), or return from the call.
  integer, parameter, public :: catforge_stop_exit = 0
  integer, parameter, public :: catforge_stop_return = 1

  !> An open message file.
  type :: message_file
    private
    type(c_ptr) :: file = c_null_ptr
  end type message_file

  !> One traceback row of a message handed to a message handler.
  type, bind(C) :: catforge_traceback_row
    character(kind=c_char) :: routine(33)  ! NUL-terminated
    integer(c_int) :: type, code
    integer(c_int) :: internal  ! 1: called by an internal routine
  end type catforge_traceback_row

  !> A message as it would be printed (see errproc_c.h); use message_text,
  !> message_lines, message_routine and message_rows for its parts.
  type, bind(C) :: catforge_message
    integer(c_int) :: type, code, level
    character(kind=c_char) :: routine(33)
    type(c_ptr) :: text
    integer(c_size_t) :: text_length
    type(c_ptr) :: lines
    integer(c_size_t) :: lines_length
    integer(c_int) :: line_count, row_count
    type(c_ptr) :: rows
    type(c_ptr) :: language  ! NUL-terminated; message_language gives it
  end type catforge_message

  abstract interface
    !> A stop handler: called at every stop with the exit status; if it
    !> returns, the process ends with that status.
    subroutine stop_handler(status) bind(C)
      import :: c_int
      integer(c_int), value :: status
    end subroutine stop_handler

    !> A message handler: receives each message instead of its being printed.
    subroutine message_handler(message, context) bind(C)
      import :: catforge_message, c_ptr
      type(catforge_message), intent(in) :: message
      type(c_ptr), value :: context
    end subroutine message_handler
  end interface

  interface e1mes
    module procedure e1mes_44, e1mes_48, &
                     e1mes_84, e1mes_88
  end interface e1mes
  interface e1prmi
    module procedure e1prmi_44, e1prmi_48, &
                     e1prmi_84, e1prmi_88
  end interface e1prmi
  interface issue
    module procedure issue_44, issue_48, &
                     issue_84, issue_88
  end interface issue
  interface issue_result
    module procedure issue_result_44, issue_result_48, &
                     issue_result_84, issue_result_88
  end interface issue_result
  interface umach
    module procedure umach_44, umach_48, &
                     umach_84, umach_88
  end interface umach
  interface set_type_print
    module procedure set_type_print_44, set_type_print_48, &
                     set_type_print_84, set_type_print_88
  end interface set_type_print
  interface set_type_stop
    module procedure set_type_stop_44, set_type_stop_48, &
                     set_type_stop_84, set_type_stop_88
  end interface set_type_stop
  interface set_type_traceback
    module procedure set_type_traceback_44, set_type_traceback_48, &
                     set_type_traceback_84, set_type_traceback_88
  end interface set_type_traceback
  interface e1prmr
    module procedure e1prmr_4, e1prmr_8
  end interface e1prmr
  interface e1prmd
    module procedure e1prmd_4, e1prmd_8
  end interface e1prmd
  interface e1prml
    module procedure e1prml_4, e1prml_8
  end interface e1prml
  interface imach
    module procedure imach_4, imach_8
  end interface imach
  interface open_messages
    module procedure open_messages_4, open_messages_8
  end interface open_messages
  interface read_message
    module procedure read_message_4, read_message_8
  end interface read_message
  interface last_error
    module procedure last_error_4, last_error_8
  end interface last_error
  interface set_stop_mode
    module procedure set_stop_mode_4, set_stop_mode_8
  end interface set_stop_mode
  interface to_c
    module procedure to_c_4, to_c_8
  end interface to_c
  !> The name the C and C++ interfaces give set_message_files.
  interface catforge_set_message_files
    module procedure set_message_files
  end interface catforge_set_message_files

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

    subroutine c_set_type_print(type, on) bind(C, name='catforge_set_type_print')
      import :: c_int
      integer(c_int), value :: type, on
    end subroutine c_set_type_print

    subroutine c_set_type_stop(type, on) bind(C, name='catforge_set_type_stop')
      import :: c_int
      integer(c_int), value :: type, on
    end subroutine c_set_type_stop

    subroutine c_set_type_traceback(type, on) bind(C, name='catforge_set_type_traceback')
      import :: c_int
      integer(c_int), value :: type, on
    end subroutine c_set_type_traceback

    subroutine c_set_message_file(path, length) bind(C, name='catforge_set_message_file_n')
      import :: c_char, c_size_t
      character(kind=c_char), intent(in) :: path(*)
      integer(c_size_t), value :: length
    end subroutine c_set_message_file

    subroutine c_set_message_files(directory, directory_length, name, name_length) &
        bind(C, name='catforge_set_message_files_n')
      import :: c_char, c_size_t
      character(kind=c_char), intent(in) :: directory(*), name(*)
      integer(c_size_t), value :: directory_length, name_length
    end subroutine c_set_message_files

    subroutine c_set_language(languages, length) bind(C, name='catforge_set_language_n')
      import :: c_char, c_size_t
      character(kind=c_char), intent(in) :: languages(*)
      integer(c_size_t), value :: length
    end subroutine c_set_language

    ! NULL in place of a list: the environment's languages again.
    subroutine c_use_environment_language(none) bind(C, name='catforge_set_language')
      import :: c_ptr
      type(c_ptr), value :: none
    end subroutine c_use_environment_language

    function c_language_file_reason(language, length, text, capacity) &
        bind(C, name='catforge_language_file_reason_n') result(reason_length)
      import :: c_char, c_size_t
      character(kind=c_char), intent(in) :: language(*)
      integer(c_size_t), value :: length
      character(kind=c_char), intent(out) :: text(*)
      integer(c_size_t), value :: capacity
      integer(c_size_t) :: reason_length
    end function c_language_file_reason

    function c_issue(type, number, fallback, length) bind(C, name='catforge_issue_n') &
        result(found)
      import :: c_int, c_char, c_size_t
      integer(c_int), value :: type, number
      character(kind=c_char), intent(in) :: fallback(*)
      integer(c_size_t), value :: length
      integer(c_int) :: found
    end function c_issue

    function c_message_file_reason(text, capacity) &
        bind(C, name='catforge_message_file_reason') result(length)
      import :: c_char, c_size_t
      character(kind=c_char), intent(out) :: text(*)
      integer(c_size_t), value :: capacity
      integer(c_size_t) :: length
    end function c_message_file_reason

    function c_last_error(type, code, routine, capacity) bind(C, name='catforge_last_error') &
        result(found)
      import :: c_int, c_char, c_size_t
      integer(c_int), intent(out) :: type, code
      character(kind=c_char), intent(out) :: routine(*)
      integer(c_size_t), value :: capacity
      integer(c_int) :: found
    end function c_last_error

    subroutine c_set_stop_mode(mode) bind(C, name='catforge_set_stop_mode')
      import :: c_int
      integer(c_int), value :: mode
    end subroutine c_set_stop_mode

    function c_stop_status() bind(C, name='catforge_stop_status') result(status)
      import :: c_int
      integer(c_int) :: status
    end function c_stop_status

    subroutine c_clear_stop() bind(C, name='catforge_clear_stop')
    end subroutine c_clear_stop

    function c_set_stop_handler(handler) bind(C, name='catforge_set_stop_handler') &
        result(previous)
      import :: c_funptr
      type(c_funptr), value :: handler
      type(c_funptr) :: previous
    end function c_set_stop_handler

    subroutine c_set_message_handler(handler, context) &
        bind(C, name='catforge_set_message_handler')
      import :: c_funptr, c_ptr
      type(c_funptr), value :: handler
      type(c_ptr), value :: context
    end subroutine c_set_message_handler
  end interface

contains

  ! What the program wrote on its own units goes out before the processor writes.
  subroutine flush_units()
    flush (output_unit)
    flush (error_unit)
  end subroutine flush_units

  !> Pushes a routine name (first 32 characters).
  subroutine e1psh(name)
    character(len=*), intent(in) :: name
    call flush_units()
    call c_e1psh(name, int(len(name), c_size_t))
  end subroutine e1psh

  !> Pops the routine name, which must match the top of the stack.
  subroutine e1pop(name)
    character(len=*), intent(in) :: name
    call flush_units()
    call c_e1pop(name, int(len(name), c_size_t))
  end subroutine e1pop

  !> Prints the pending message, if any.
  subroutine e1emit()
    call flush_units()
    call c_e1emit()
  end subroutine e1emit

  !> Deferred-stop query for error types 6 and 7: non-zero means stop.
  integer function e1pend()
    e1pend = int(c_e1pend())
  end function e1pend

  !> Closes a message file.
  subroutine close_messages(handle)
    type(message_file), intent(inout) :: handle
    if (c_associated(handle%file)) call c_close_messages(handle%file)
    handle%file = c_null_ptr
  end subroutine close_messages

  !> Names the process's message file (opened now; the path without its trailing blanks).
  subroutine set_message_file(path)
    character(len=*), intent(in) :: path
    call c_set_message_file(path, int(len_trim(path), c_size_t))
  end subroutine set_message_file

  !> Why no message file is open, in words; empty when it is open.
  function message_file_reason() result(text)
    character(len=:), allocatable :: text
    character(kind=c_char), allocatable :: chars(:)
    integer(c_size_t) :: n
    integer :: i
    allocate (chars(1))
    n = c_message_file_reason(chars, 1_c_size_t)
    if (n > 0) then
      deallocate (chars)
      allocate (chars(n + 1))
      ! The file may have been replaced in between: what the area holds.
      n = min(n, c_message_file_reason(chars, n + 1))
    end if
    allocate (character(len=int(n)) :: text)
    do i = 1, int(n)
      text(i:i) = chars(i)
    end do
  end function message_file_reason

  !> Names the message files: the base file directory/name, the file of language L
  !> directory/L/name (each argument without its trailing blanks).
  subroutine set_message_files(directory, name)
    character(len=*), intent(in) :: directory, name
    call c_set_message_files(directory, int(len_trim(directory), c_size_t), &
                             name, int(len_trim(name), c_size_t))
  end subroutine set_message_files

  !> The calling thread's languages, a colon-separated list tried in order, in place
  !> of the environment's (without its trailing blanks; '' for the base file only).
  subroutine set_language(languages)
    character(len=*), intent(in) :: languages
    ! Never a null pointer, which would stand for the environment: a blank for no list.
    if (len_trim(languages) == 0) then
      call c_set_language(' ', 0_c_size_t)
    else
      call c_set_language(languages, int(len_trim(languages), c_size_t))
    end if
  end subroutine set_language

  !> The calling thread's languages are the environment's again.
  subroutine use_environment_language()
    call c_use_environment_language(c_null_ptr)
  end subroutine use_environment_language

  !> Why the file of a language ('de', 'de_AT', 'de_AT@euro'; without trailing
  !> blanks) is passed over, in words; empty when it is open. A file no message
  !> has tried yet is opened now and kept.
  function language_file_reason(language) result(text)
    character(len=*), intent(in) :: language
    character(len=:), allocatable :: text
    character(kind=c_char), allocatable :: chars(:)
    integer(c_size_t) :: n, length
    integer :: i
    length = int(len_trim(language), c_size_t)
    allocate (chars(1))
    n = c_language_file_reason(language, length, chars, 1_c_size_t)
    if (n > 0) then
      deallocate (chars)
      allocate (chars(n + 1))
      ! The files may have been named again in between: what the area holds.
      n = min(n, c_language_file_reason(language, length, chars, n + 1))
    end if
    allocate (character(len=int(n)) :: text)
    do i = 1, int(n)
      text(i:i) = chars(i)
    end do
  end function language_file_reason

  !> The calling thread's stop status: that of the last stop not carried out, 0 when none.
  integer function stop_status()
    stop_status = int(c_stop_status())
  end function stop_status

  !> Forgets the calling thread's stop status.
  subroutine clear_stop()
    call c_clear_stop()
  end subroutine clear_stop

  !> Installs a stop handler (a bind(C) subroutine), or the default without one.
  subroutine set_stop_handler(handler)
    procedure(stop_handler), optional :: handler
    type(c_funptr) :: previous
    if (present(handler)) then
      previous = c_set_stop_handler(c_funloc(handler))
    else
      previous = c_set_stop_handler(c_null_funptr)
    end if
  end subroutine set_stop_handler

  !> Installs a message handler (a bind(C) subroutine) with an optional
  !> context; without a handler the messages are printed again.
  subroutine set_message_handler(handler, context)
    procedure(message_handler), optional :: handler
    type(c_ptr), intent(in), optional :: context
    type(c_ptr) :: c
    c = c_null_ptr
    if (present(context)) c = context
    if (present(handler)) then
      call c_set_message_handler(c_funloc(handler), c)
    else
      call c_set_message_handler(c_null_funptr, c_null_ptr)
    end if
  end subroutine set_message_handler

  ! Characters at a C pointer, as a Fortran text.
  function text_at(at, length) result(text)
    type(c_ptr), intent(in) :: at
    integer(c_size_t), intent(in) :: length
    character(len=:), allocatable :: text
    character(kind=c_char), pointer :: chars(:)
    integer :: i
    allocate (character(len=int(length)) :: text)
    if (length == 0 .or. .not. c_associated(at)) return
    call c_f_pointer(at, chars, [length])
    do i = 1, int(length)
      text(i:i) = chars(i)
    end do
  end function text_at

  !> The composed text of a handed message.
  function message_text(message) result(text)
    type(catforge_message), intent(in) :: message
    character(len=:), allocatable :: text
    text = text_at(message%text, message%text_length)
  end function message_text

  !> Every line of a handed message as it would be printed, each ended by CR LF.
  function message_lines(message) result(text)
    type(catforge_message), intent(in) :: message
    character(len=:), allocatable :: text
    text = text_at(message%lines, message%lines_length)
  end function message_lines

  ! A NUL-terminated name of at most 32 characters, as a Fortran text.
  function name_of(chars) result(name)
    character(kind=c_char), intent(in) :: chars(33)
    character(len=:), allocatable :: name
    integer :: n, i
    n = 0
    do while (n < 32)
      if (chars(n + 1) == c_null_char) exit
      n = n + 1
    end do
    allocate (character(len=n) :: name)
    do i = 1, n
      name(i:i) = chars(i)
    end do
  end function name_of

  !> The language whose file gave a handed message's text; empty for the base
  !> file's text, the fallback, or no stored text.
  function message_language(message) result(name)
    type(catforge_message), intent(in) :: message
    character(len=:), allocatable :: name
    character(kind=c_char), pointer :: chars(:)
    integer :: n, i
    n = 0
    if (c_associated(message%language)) then
      ! A language's name has at most 32 bytes.
      call c_f_pointer(message%language, chars, [33])
      do while (n < 32)
        if (chars(n + 1) == c_null_char) exit
        n = n + 1
      end do
    end if
    allocate (character(len=n) :: name)
    do i = 1, n
      name(i:i) = chars(i)
    end do
  end function message_language

  !> The routine's name of a handed message, as the heading shows it.
  function message_routine(message) result(name)
    type(catforge_message), intent(in) :: message
    character(len=:), allocatable :: name
    name = name_of(message%routine)
  end function message_routine

  !> The routine's name of a traceback row.
  function row_routine(row) result(name)
    type(catforge_traceback_row), intent(in) :: row
    character(len=:), allocatable :: name
    name = name_of(row%routine)
  end function row_routine

  !> The traceback rows of a handed message, the top of the stack first.
  function message_rows(message) result(rows)
    type(catforge_message), intent(in) :: message
    type(catforge_traceback_row), pointer :: rows(:)
    call c_f_pointer(message%rows, rows, [message%row_count])
  end function message_rows

  subroutine e1mes_44(type, code, text)
    integer(int32), intent(in) :: type
    integer(int32), intent(in) :: code
    character(len=*), intent(in) :: text
    call flush_units()
    call c_e1mes(to_c(type), to_c(code), text, int(len(text), c_size_t))
  end subroutine e1mes_44

  subroutine e1prmi_44(index, value)
    integer(int32), intent(in) :: index
    integer(int32), intent(in) :: value
    call c_e1prmi(to_c(index), to_c(value))
  end subroutine e1prmi_44

  subroutine issue_44(type, number, fallback)
    integer(int32), intent(in) :: type
    integer(int32), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    integer :: found
    found = issue_result_44(type, number, fallback)
  end subroutine issue_44

  integer function issue_result_44(type, number, fallback)
    integer(int32), intent(in) :: type
    integer(int32), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    call flush_units()
    if (present(fallback)) then
      issue_result_44 = int(c_issue(to_c(type), to_c(number), fallback, &
                                     int(len(fallback), c_size_t)))
    else
      issue_result_44 = int(c_issue(to_c(type), to_c(number), ' ', 0_c_size_t))
    end if
  end function issue_result_44

  subroutine umach_44(n, unit)
    integer(int32), intent(in) :: n
    integer(int32), intent(inout) :: unit
    integer(c_int) :: u
    u = to_c(unit)
    call flush_units()
    call c_umach(to_c(n), u)
    unit = int(u, int32)
  end subroutine umach_44

  subroutine set_type_print_44(type, on)
    integer(int32), intent(in) :: type
    logical(lk4), intent(in) :: on
    call c_set_type_print(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_print_44

  subroutine set_type_stop_44(type, on)
    integer(int32), intent(in) :: type
    logical(lk4), intent(in) :: on
    call c_set_type_stop(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_stop_44

  subroutine set_type_traceback_44(type, on)
    integer(int32), intent(in) :: type
    logical(lk4), intent(in) :: on
    call c_set_type_traceback(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_traceback_44

  subroutine e1mes_48(type, code, text)
    integer(int32), intent(in) :: type
    integer(int64), intent(in) :: code
    character(len=*), intent(in) :: text
    call flush_units()
    call c_e1mes(to_c(type), to_c(code), text, int(len(text), c_size_t))
  end subroutine e1mes_48

  subroutine e1prmi_48(index, value)
    integer(int32), intent(in) :: index
    integer(int64), intent(in) :: value
    call c_e1prmi(to_c(index), to_c(value))
  end subroutine e1prmi_48

  subroutine issue_48(type, number, fallback)
    integer(int32), intent(in) :: type
    integer(int64), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    integer :: found
    found = issue_result_48(type, number, fallback)
  end subroutine issue_48

  integer function issue_result_48(type, number, fallback)
    integer(int32), intent(in) :: type
    integer(int64), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    call flush_units()
    if (present(fallback)) then
      issue_result_48 = int(c_issue(to_c(type), to_c(number), fallback, &
                                     int(len(fallback), c_size_t)))
    else
      issue_result_48 = int(c_issue(to_c(type), to_c(number), ' ', 0_c_size_t))
    end if
  end function issue_result_48

  subroutine umach_48(n, unit)
    integer(int32), intent(in) :: n
    integer(int64), intent(inout) :: unit
    integer(c_int) :: u
    u = to_c(unit)
    call flush_units()
    call c_umach(to_c(n), u)
    unit = int(u, int64)
  end subroutine umach_48

  subroutine set_type_print_48(type, on)
    integer(int32), intent(in) :: type
    logical(lk8), intent(in) :: on
    call c_set_type_print(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_print_48

  subroutine set_type_stop_48(type, on)
    integer(int32), intent(in) :: type
    logical(lk8), intent(in) :: on
    call c_set_type_stop(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_stop_48

  subroutine set_type_traceback_48(type, on)
    integer(int32), intent(in) :: type
    logical(lk8), intent(in) :: on
    call c_set_type_traceback(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_traceback_48

  subroutine e1mes_84(type, code, text)
    integer(int64), intent(in) :: type
    integer(int32), intent(in) :: code
    character(len=*), intent(in) :: text
    call flush_units()
    call c_e1mes(to_c(type), to_c(code), text, int(len(text), c_size_t))
  end subroutine e1mes_84

  subroutine e1prmi_84(index, value)
    integer(int64), intent(in) :: index
    integer(int32), intent(in) :: value
    call c_e1prmi(to_c(index), to_c(value))
  end subroutine e1prmi_84

  subroutine issue_84(type, number, fallback)
    integer(int64), intent(in) :: type
    integer(int32), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    integer :: found
    found = issue_result_84(type, number, fallback)
  end subroutine issue_84

  integer function issue_result_84(type, number, fallback)
    integer(int64), intent(in) :: type
    integer(int32), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    call flush_units()
    if (present(fallback)) then
      issue_result_84 = int(c_issue(to_c(type), to_c(number), fallback, &
                                     int(len(fallback), c_size_t)))
    else
      issue_result_84 = int(c_issue(to_c(type), to_c(number), ' ', 0_c_size_t))
    end if
  end function issue_result_84

  subroutine umach_84(n, unit)
    integer(int64), intent(in) :: n
    integer(int32), intent(inout) :: unit
    integer(c_int) :: u
    u = to_c(unit)
    call flush_units()
    call c_umach(to_c(n), u)
    unit = int(u, int32)
  end subroutine umach_84

  subroutine set_type_print_84(type, on)
    integer(int64), intent(in) :: type
    logical(lk4), intent(in) :: on
    call c_set_type_print(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_print_84

  subroutine set_type_stop_84(type, on)
    integer(int64), intent(in) :: type
    logical(lk4), intent(in) :: on
    call c_set_type_stop(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_stop_84

  subroutine set_type_traceback_84(type, on)
    integer(int64), intent(in) :: type
    logical(lk4), intent(in) :: on
    call c_set_type_traceback(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_traceback_84

  subroutine e1mes_88(type, code, text)
    integer(int64), intent(in) :: type
    integer(int64), intent(in) :: code
    character(len=*), intent(in) :: text
    call flush_units()
    call c_e1mes(to_c(type), to_c(code), text, int(len(text), c_size_t))
  end subroutine e1mes_88

  subroutine e1prmi_88(index, value)
    integer(int64), intent(in) :: index
    integer(int64), intent(in) :: value
    call c_e1prmi(to_c(index), to_c(value))
  end subroutine e1prmi_88

  subroutine issue_88(type, number, fallback)
    integer(int64), intent(in) :: type
    integer(int64), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    integer :: found
    found = issue_result_88(type, number, fallback)
  end subroutine issue_88

  integer function issue_result_88(type, number, fallback)
    integer(int64), intent(in) :: type
    integer(int64), intent(in) :: number
    character(len=*), intent(in), optional :: fallback
    call flush_units()
    if (present(fallback)) then
      issue_result_88 = int(c_issue(to_c(type), to_c(number), fallback, &
                                     int(len(fallback), c_size_t)))
    else
      issue_result_88 = int(c_issue(to_c(type), to_c(number), ' ', 0_c_size_t))
    end if
  end function issue_result_88

  subroutine umach_88(n, unit)
    integer(int64), intent(in) :: n
    integer(int64), intent(inout) :: unit
    integer(c_int) :: u
    u = to_c(unit)
    call flush_units()
    call c_umach(to_c(n), u)
    unit = int(u, int64)
  end subroutine umach_88

  subroutine set_type_print_88(type, on)
    integer(int64), intent(in) :: type
    logical(lk8), intent(in) :: on
    call c_set_type_print(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_print_88

  subroutine set_type_stop_88(type, on)
    integer(int64), intent(in) :: type
    logical(lk8), intent(in) :: on
    call c_set_type_stop(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_stop_88

  subroutine set_type_traceback_88(type, on)
    integer(int64), intent(in) :: type
    logical(lk8), intent(in) :: on
    call c_set_type_traceback(to_c(type), merge(1_c_int, 0_c_int, on))
  end subroutine set_type_traceback_88

  subroutine e1prmr_4(index, value)
    integer(int32), intent(in) :: index
    real, intent(in) :: value
    call c_e1prmr(to_c(index), real(value, c_float))
  end subroutine e1prmr_4

  subroutine e1prmd_4(index, value)
    integer(int32), intent(in) :: index
    double precision, intent(in) :: value
    call c_e1prmd(to_c(index), real(value, c_double))
  end subroutine e1prmd_4

  subroutine e1prml_4(index, text)
    integer(int32), intent(in) :: index
    character(len=*), intent(in) :: text
    call c_e1prml(to_c(index), text, int(len(text), c_size_t))
  end subroutine e1prml_4

  integer(int32) function imach_4(n)
    integer(int32), intent(in) :: n
    call flush_units()
    imach_4 = int(c_imach(to_c(n)), int32)
  end function imach_4

  subroutine open_messages_4(path, handle, status)
    character(len=*), intent(in) :: path
    type(message_file), intent(out) :: handle
    integer(int32), intent(out) :: status
    integer(c_int) :: error
    handle%file = c_open_messages(path, int(len_trim(path), c_size_t), error)
    status = int(error, int32)
  end subroutine open_messages_4

  subroutine read_message_4(handle, n, text, length, status, int_keys, float_keys)
    type(message_file), intent(in) :: handle
    integer(int32), intent(in) :: n
    character(len=*), intent(out) :: text
    integer(int32), intent(out) :: length, status
    integer(int32), intent(out), optional :: int_keys, float_keys
    integer(c_size_t) :: got
    integer(c_int) :: ik, fk
    text = ' '
    status = int(c_read_message(handle%file, int(n, c_int32_t), text, &
                                int(len(text), c_size_t), got, ik, fk), int32)
    length = int(got, int32)
    if (length < len(text)) text(length + 1:) = ' '
    if (present(int_keys)) int_keys = int(ik, int32)
    if (present(float_keys)) float_keys = int(fk, int32)
  end subroutine read_message_4

  subroutine last_error_4(type, code, routine)
    integer(int32), intent(out) :: type, code
    character(len=*), intent(out), optional :: routine
    character(kind=c_char) :: name(33)
    integer(c_int) :: t, c
    integer :: i
    if (c_last_error(t, c, name, 33_c_size_t) == 0) then
      t = 0
      c = 0
      name(1) = c_null_char
    end if
    type = int(t, int32)
    code = int(c, int32)
    if (present(routine)) then
      routine = ' '
      do i = 1, min(len(routine), 32)
        if (name(i) == c_null_char) exit
        routine(i:i) = name(i)
      end do
    end if
  end subroutine last_error_4

  subroutine set_stop_mode_4(mode)
    integer(int32), intent(in) :: mode
    call c_set_stop_mode(to_c(mode))
  end subroutine set_stop_mode_4

  ! The C int of a value of either kind; one outside its range is cut to it.
  elemental integer(c_int) function to_c_4(value)
    integer(int32), intent(in) :: value
    to_c_4 = int(value, c_int)
  end function to_c_4

  subroutine e1prmr_8(index, value)
    integer(int64), intent(in) :: index
    real, intent(in) :: value
    call c_e1prmr(to_c(index), real(value, c_float))
  end subroutine e1prmr_8

  subroutine e1prmd_8(index, value)
    integer(int64), intent(in) :: index
    double precision, intent(in) :: value
    call c_e1prmd(to_c(index), real(value, c_double))
  end subroutine e1prmd_8

  subroutine e1prml_8(index, text)
    integer(int64), intent(in) :: index
    character(len=*), intent(in) :: text
    call c_e1prml(to_c(index), text, int(len(text), c_size_t))
  end subroutine e1prml_8

  integer(int64) function imach_8(n)
    integer(int64), intent(in) :: n
    call flush_units()
    imach_8 = int(c_imach(to_c(n)), int64)
  end function imach_8

  subroutine open_messages_8(path, handle, status)
    character(len=*), intent(in) :: path
    type(message_file), intent(out) :: handle
    integer(int64), intent(out) :: status
    integer(c_int) :: error
    handle%file = c_open_messages(path, int(len_trim(path), c_size_t), error)
    status = int(error, int64)
  end subroutine open_messages_8

  subroutine read_message_8(handle, n, text, length, status, int_keys, float_keys)
    type(message_file), intent(in) :: handle
    integer(int64), intent(in) :: n
    character(len=*), intent(out) :: text
    integer(int64), intent(out) :: length, status
    integer(int64), intent(out), optional :: int_keys, float_keys
    integer(c_size_t) :: got
    integer(c_int) :: ik, fk
    text = ' '
    status = int(c_read_message(handle%file, int(n, c_int32_t), text, &
                                int(len(text), c_size_t), got, ik, fk), int64)
    length = int(got, int64)
    if (length < len(text)) text(length + 1:) = ' '
    if (present(int_keys)) int_keys = int(ik, int64)
    if (present(float_keys)) float_keys = int(fk, int64)
  end subroutine read_message_8

  subroutine last_error_8(type, code, routine)
    integer(int64), intent(out) :: type, code
    character(len=*), intent(out), optional :: routine
    character(kind=c_char) :: name(33)
    integer(c_int) :: t, c
    integer :: i
    if (c_last_error(t, c, name, 33_c_size_t) == 0) then
      t = 0
      c = 0
      name(1) = c_null_char
    end if
    type = int(t, int64)
    code = int(c, int64)
    if (present(routine)) then
      routine = ' '
      do i = 1, min(len(routine), 32)
        if (name(i) == c_null_char) exit
        routine(i:i) = name(i)
      end do
    end if
  end subroutine last_error_8

  subroutine set_stop_mode_8(mode)
    integer(int64), intent(in) :: mode
    call c_set_stop_mode(to_c(mode))
  end subroutine set_stop_mode_8

  ! The C int of a value of either kind; one outside its range is cut to it.
  elemental integer(c_int) function to_c_8(value)
    integer(int64), intent(in) :: value
    to_c_8 = int(max(min(value, int(huge(0_c_int), int64)), int(-huge(0_c_int), int64) - 1), c_int)
  end function to_c_8

end module catforge_errproc
