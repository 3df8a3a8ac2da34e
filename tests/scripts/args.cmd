main 10 "ten"
main ff nil
