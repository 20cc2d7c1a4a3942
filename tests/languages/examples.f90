! The processor's four worked examples through the Fortran module; the
! argument chooses one (1 to 4).
program examples
  use catforge_errproc
  implicit none
  character(len=8) :: argument
  integer :: which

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
  case default
    stop 64
  end select
end program examples
