! issue_message_f N [VALUE ...]
!
! The Fortran form of issue_message: issues message N of messages.daf by
! its number as a deferred warning of the routine EXAMPLE, printed when the
! routine's pop comes back to the caller's own code. The record is read
! first only to count the message's drop-in keys. Builds with the default
! integers and with -fdefault-integer-8.
program issue_message_f
  use catforge_errproc
  implicit none
  type(message_file) :: messages
  character(len=256) :: argument, text
  double precision :: values(16)
  integer :: count, next, number, status, length, int_keys, float_keys, i

  if (command_argument_count() < 1) then
    write (0, '(a)') 'usage: issue_message_f N [VALUE ...]'
    stop 64
  end if
  call get_command_argument(1, argument)
  read (argument, *) number
  values = 0
  count = min(command_argument_count() - 1, 16)
  do i = 1, count
    call get_command_argument(i + 1, argument)
    read (argument, *) values(i)
  end do

  call set_message_file('messages.daf')
  call open_messages('messages.daf', messages, status)
  if (status /= 0) then
    write (0, '(a,i0)') 'issue_message_f: messages.daf: cannot open, status ', status
    stop 2
  end if
  call e1psh('EXAMPLE')
  call read_message(messages, number, text, length, status, int_keys, float_keys)
  if (status == catforge_found) then
    next = 1
    do i = 1, min(int_keys, 9)
      call e1prmi(i, int(values(next)))
      next = min(next + 1, 16)
    end do
    do i = 1, min(float_keys, 9)
      call e1prmr(i, real(values(next)))
      call e1prmd(i, values(next))
      next = min(next + 1, 16)
    end do
    call issue(catforge_warning, number)
  end if
  call e1pop('EXAMPLE')
  call close_messages(messages)

  select case (status)
  case (catforge_found)
    stop
  case (catforge_no_message)
    write (0, '(a,i0,a)') 'issue_message_f: message ', number, ': no message stored'
  case (catforge_not_in_catalogue)
    write (0, '(a,i0,a)') 'issue_message_f: message ', number, ': not in this catalogue'
  case default
    write (0, '(a,i0,a)') 'issue_message_f: message ', number, ': read failed'
  end select
  stop 3
end program issue_message_f
