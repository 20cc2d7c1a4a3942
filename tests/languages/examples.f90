! The processor's four worked examples through the Fortran module, and the
! calls beyond them (5 to 10, 12 and 13); the argument chooses one. Built with the
! default integers and with -fdefault-integer-8.
module example_handlers
  use, intrinsic :: iso_c_binding, only: c_int, c_ptr, c_associated, c_f_pointer, c_char
  use, intrinsic :: iso_fortran_env, only: output_unit
  use catforge_errproc
  implicit none
  character(kind=c_char, len=7), target :: label = 'handled'
contains
  subroutine on_message(message, context) bind(C)
    type(catforge_message), intent(in) :: message
    type(c_ptr), value :: context
    type(catforge_traceback_row), pointer :: rows(:)
    character(kind=c_char, len=7), pointer :: given
    integer :: i
    if (.not. c_associated(context)) stop 70
    call c_f_pointer(context, given)
    write (output_unit, '(a,1x,i0,1x,i0,1x,a,1x,i0,1x,i0)', advance='no') given, &
      message%type, message%code, message_routine(message), message%line_count, message%row_count
    rows => message_rows(message)
    do i = 1, size(rows)
      write (output_unit, '(1x,a)', advance='no') row_routine(rows(i))
      if (rows(i)%internal /= 0) write (output_unit, '(a)', advance='no') '*'
    end do
    write (output_unit, '(a)') ''
    write (output_unit, '(a)', advance='no') message_lines(message)
    flush (output_unit)
  end subroutine on_message

  subroutine on_text(message, context) bind(C)
    type(catforge_message), intent(in) :: message
    type(c_ptr), value :: context
    if (c_associated(context)) stop 71
    write (output_unit, '(3a)') 'text [', message_text(message), ']'
    flush (output_unit)
  end subroutine on_text

  subroutine on_language(message, context) bind(C)
    type(catforge_message), intent(in) :: message
    type(c_ptr), value :: context
    if (c_associated(context)) stop 72
    write (output_unit, '(5a)') 'language [', message_language(message), '] text [', &
      message_text(message), ']'
    flush (output_unit)
  end subroutine on_language

  subroutine print_language_reason(language)
    character(len=*), intent(in) :: language
    write (output_unit, '(3a)') 'reason [', language_file_reason(language), ']'
  end subroutine print_language_reason

  subroutine print_result(result)
    integer, intent(in) :: result
    write (output_unit, '(a,i0)') 'result ', result
  end subroutine print_result

  subroutine print_reason()
    write (output_unit, '(3a)') 'reason [', message_file_reason(), ']'
  end subroutine print_reason

  subroutine on_stop(status) bind(C)
    integer(c_int), value :: status
    write (output_unit, '(a,i0)') 'handler saw ', status
    flush (output_unit)
  end subroutine on_stop

  subroutine print_last()
    integer :: type, code
    character(len=32) :: routine
    call last_error(type, code, routine)
    write (output_unit, '(a,i0,1x,i0,3a)') 'last ', type, code, ' [', trim(routine), ']'
  end subroutine print_last
end module example_handlers

program examples
  use, intrinsic :: iso_c_binding, only: c_loc
  use catforge_errproc
  use example_handlers
  implicit none
  character(len=8) :: argument
  ! Trailing blanks are no part of a name or a list.
  character(len=12) :: directory = 'msgs', name = 'app.daf', languages = 'de'
  integer :: which, result

  call get_command_argument(1, argument)
  read (argument, *) which
  select case (which)
  case (1)
    call e1prmi(1, 12)
    call e1prmi(2, 3)
    call e1mes(7, 5, "Unbalanced '-markers near line %(i1). Saw %(i2) markers.")
  case (2)
    call e1psh('CATFORGE')
    call e1mes(6, 204, 'Value -7 of argument NCOL is out of range.%/  Use a value between 1 and 100.')
  case (3)
    call e1psh('CATFORGE')
    call e1psh('XYZ')
    call e1mes(5, 2, 'The table has 25 rows, but the requested row index 31 lies beyond the last ' &
               //'row and cannot be used.')
    call e1pop('XYZ')
  case (4)
    call e1psh('CATFORGE')
    call e1mes(9, 3, 'ignored')
  case (5)
    call set_message_file('messages.daf')
    call e1psh('LINSOL')
    call e1prmi(1, -3)
    call issue(catforge_warning, 17)
    call e1pop('LINSOL')
    call issue(catforge_warning_immediate, 5, 'Fallback for message 5.')
    call issue(catforge_warning_immediate, 99)
  case (6)
    call set_stop_mode(catforge_stop_return)
    call e1psh('SOLVE')
    call e1psh('FACTOR')
    call e1mes(catforge_terminal, 2, 'Singular.')
    call e1pop('FACTOR')
    write (*, '(a,i0)') 'status ', stop_status()
    call e1pop('SOLVE')
    call clear_stop()
    write (*, '(a,i0)') 'status ', stop_status()
    call e1psh('AGAIN')
    call e1mes(catforge_warning, 4, 'Deferred.')
    call e1pop('AGAIN')
  case (7)
    call print_last()
    call set_type_print(catforge_note, .true.)
    call e1psh('NOTER')
    call e1mes(catforge_note, 8, 'A note.')
    call e1pop('NOTER')
    call print_last()
    call set_type_stop(catforge_fatal, .false.)
    call e1psh('F')
    call e1mes(catforge_fatal, 9, 'Fatal, and on.')
    call e1pop('F')
    call set_type_traceback(catforge_terminal, .false.)
    call set_type_stop(catforge_terminal, .false.)
    call e1psh('A')
    call e1psh('B')
    call e1mes(catforge_terminal, 1, 'No rows.')
    call e1pop('B')
    call e1pop('A')
    call print_last()
  case (8)
    call set_message_handler(on_message, c_loc(label))
    call e1psh('CATFORGE')
    call e1psh('XYZ')
    call e1mes(5, 2, 'The table has 25 rows, but the requested row index 31 lies beyond the last ' &
               //'row and cannot be used.')
    call e1pop('XYZ')
  case (9)
    call set_stop_handler(on_stop)
    call e1psh('LINSOL')
    call e1mes(catforge_terminal, 4, 'Terminal.')
    call e1pop('LINSOL')
  case (10)
    write (*, '(a)') 'before'
    call e1mes(catforge_warning_immediate, 1, 'After.')
    write (*, '(a)') 'after'
  case (12)
    ! The result is a function's: assigned first, since it prints.
    result = issue_result(catforge_warning_immediate, 17, 'No file.')
    call print_result(result)
    call print_reason()
    call set_message_file('absent.daf')
    result = issue_result(catforge_warning_immediate, 17, 'Absent.')
    call print_result(result)
    call print_reason()
    call set_message_file('messages.daf')
    call print_reason()
    call e1prmi(1, 5)
    result = issue_result(catforge_warning_immediate, 17)
    call print_result(result)
    result = issue_result(catforge_warning_immediate, 5, 'Fallback for message 5.')
    call print_result(result)
    result = issue_result(catforge_warning_immediate, 99, 'Fallback for message 99.')
    call print_result(result)
    call set_message_handler(on_text)
    call e1prmd(1, 1.0d-8)
    result = issue_result(catforge_warning_immediate, 18)
    call print_result(result)
  case (13)
    call catforge_set_message_files(directory, name)
    call set_message_handler(on_language)
    call set_language(languages)
    call e1prmi(1, 3)
    call issue(catforge_warning_immediate, 17)
    call set_language('it:fr')
    call e1prmi(1, 3)
    call issue(catforge_warning_immediate, 17)
    call set_language('')
    call e1prmi(1, 3)
    call issue(catforge_warning_immediate, 17)
    call use_environment_language()
    call e1prmi(1, 3)
    call issue(catforge_warning_immediate, 17)
    call print_language_reason('it  ')
    call print_language_reason('de')
  case default
    stop 64
  end select
end program examples
