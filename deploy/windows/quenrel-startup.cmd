@echo off
rem Quenrel: computer start-up script (Group Policy) and the daily task's command, run as SYSTEM.
rem Copies quenrel-cli.exe and rar.exe from the share into a local folder, scans this computer's
rem own disks (--local --wait --json) and appends the JSON Lines to the share's results folder,
rem with the exit code beside them. Plain cmd, as XP SP3 has it.
rem
rem Exit code: the scan's (0-4, 129-143, see the README), or this script's own:
rem   10  the share's bin folder was not reachable: nothing scanned
rem   11  no local folder, or no programs in it: nothing scanned
rem   12  scanned, but the results could not be written to the share (the local log has the
rem       scan's exit code, the local folder its output)
rem Its own lines go to quenrel-startup.log in the local folder, in ASCII so that they read the
rem same under any code page.
rem
rem Every check is "if errorlevel" after "(call )" has set it to 0, or a file read back: cmd
rem leaves ERRORLEVEL as it was after many commands that succeed.

rem Delayed expansion off whatever the registry says: a "!" in a path stays a "!".
setlocal EnableExtensions DisableDelayedExpansion

rem ---- Settings. A value set in the environment (machine-wide) takes precedence. ----
rem The share: bin\ holds quenrel-cli.exe and rar.exe, results\ is writable by the computers.
if not defined QUENREL_SHARE set "QUENREL_SHARE=\\server\quenrel$"
rem The local folder: empty for %ProgramData%\Quenrel (XP, which has no %ProgramData%:
rem %ALLUSERSPROFILE%\Quenrel).
if not defined QUENREL_HOME set "QUENREL_HOME="
rem How often the share is tried, and the seconds between tries: at start-up the network
rem may come up after the script has started.
if not defined QUENREL_TRIES set "QUENREL_TRIES=6"
if not defined QUENREL_RETRY_SECONDS set "QUENREL_RETRY_SECONDS=10"
rem ---- End of settings. ----

set "BIN=%QUENREL_SHARE%\bin"
set "RESULTS=%QUENREL_SHARE%\results"
if defined QUENREL_HOME goto home_chosen
if defined ALLUSERSPROFILE set "QUENREL_HOME=%ALLUSERSPROFILE%\Quenrel"
if defined ProgramData set "QUENREL_HOME=%ProgramData%\Quenrel"
if defined QUENREL_HOME goto home_chosen
echo quenrel-startup: neither ProgramData nor ALLUSERSPROFILE is set: no local folder 1>&2
exit /b 11
:home_chosen
set "SLOG=%QUENREL_HOME%\quenrel-startup.log"
set "SCANLOG=%QUENREL_HOME%\scan.log"
set "RUNOUT=%QUENREL_HOME%\last-run.jsonl"
set "RUNERR=%QUENREL_HOME%\last-run.err"
set "OUT=%RESULTS%\%COMPUTERNAME%.jsonl"
set "EXITFILE=%RESULTS%\%COMPUTERNAME%.exit"
set "RC="

if not exist "%QUENREL_HOME%\" mkdir "%QUENREL_HOME%" 2>nul
set "MSG=start on %COMPUTERNAME%: share %QUENREL_SHARE%, local folder %QUENREL_HOME%"
call :log
if not exist "%SLOG%" goto no_home

rem Numbers only: what set /a cannot read leaves the value 0.
set "TRIES=0"
set /a TRIES=QUENREL_TRIES 2>nul
if %TRIES% LSS 1 set "TRIES=1"
set "PINGS=0"
set /a PINGS=QUENREL_RETRY_SECONDS+1 2>nul
set /a TRY=0
:reach
set /a TRY+=1
if exist "%BIN%\quenrel-cli.exe" if exist "%BIN%\rar.exe" goto reached
set "MSG=share not reachable: no quenrel-cli.exe and rar.exe in %BIN% (try %TRY% of %TRIES%)"
call :log
if %TRY% GEQ %TRIES% goto unreachable
rem ping waits a second between its echoes: XP has no timeout command.
if %PINGS% GTR 1 ping -n %PINGS% 127.0.0.1 >nul 2>&1
goto reach

:reached
call :update quenrel-cli.exe
call :update rar.exe
if not exist "%QUENREL_HOME%\quenrel-cli.exe" goto no_programs
if not exist "%QUENREL_HOME%\rar.exe" goto no_programs

rem Each run has a folder of its own, so that a run queued behind another (--wait) writes
rem none of that one's files: mkdir fails on a name that is there.
set /a PICKS=0
:pick_run
set /a PICKS+=1
if %PICKS% GTR 50 goto no_home
set "RUNDIR=%QUENREL_HOME%\run-%RANDOM%"
(call )
mkdir "%RUNDIR%" 2>nul
if errorlevel 1 goto pick_run

rem quenrel-cli writes its listing file into the current folder: the run's, which it can write.
(call )
cd /d "%RUNDIR%"
if errorlevel 1 goto no_home
"%QUENREL_HOME%\quenrel-cli.exe" --local --wait --json --log "%SCANLOG%" >"%RUNDIR%\out.jsonl" 2>"%RUNDIR%\err.txt"
set "RC=%ERRORLEVEL%"
cd /d "%QUENREL_HOME%"
set "MSG=scan ended: exit code %RC%"
call :log
copy /y /b "%RUNDIR%\out.jsonl" "%RUNOUT%" >nul 2>&1
copy /y /b "%RUNDIR%\err.txt" "%RUNERR%" >nul 2>&1

rem The output goes to the share only now, whole: a long scan does not depend on the network,
rem and a redirection that fails cannot pass for the scan's exit code 1. The file is written
rem beside the old one, which it replaces only once complete, and is known by its size.
set "OLDSIZE=0"
if exist "%OUT%" for %%I in ("%OUT%") do set "OLDSIZE=%%~zI"
set "RUNSIZE=0"
for %%I in ("%RUNDIR%\out.jsonl") do set "RUNSIZE=%%~zI"
set /a WANT=OLDSIZE+RUNSIZE
del /f /q "%OUT%.new" >nul 2>&1
if exist "%OUT%" copy /y /b "%OUT%"+"%RUNDIR%\out.jsonl" "%OUT%.new" >nul 2>&1
if not exist "%OUT%" copy /y /b "%RUNDIR%\out.jsonl" "%OUT%.new" >nul 2>&1
set "NEWSIZE=none"
if exist "%OUT%.new" for %%I in ("%OUT%.new") do set "NEWSIZE=%%~zI"
if not "%NEWSIZE%"=="%WANT%" goto no_results
move /y "%OUT%.new" "%OUT%" >nul 2>&1
set "NEWSIZE=none"
if exist "%OUT%" for %%I in ("%OUT%") do set "NEWSIZE=%%~zI"
if not "%NEWSIZE%"=="%WANT%" goto no_results
rem The exit code: the last run's alone, read back to be sure it is this run's.
del /f /q "%EXITFILE%" >nul 2>&1
>"%EXITFILE%" echo %RC%
set "WRITTEN="
if exist "%EXITFILE%" set /p WRITTEN=<"%EXITFILE%"
if not "%WRITTEN%"=="%RC%" goto no_results
rd /s /q "%RUNDIR%" >nul 2>&1
set "MSG=results appended to %OUT%"
call :log
exit /b %RC%

:unreachable
set "MSG=nothing scanned: the share was not reachable (exit code 10)"
call :log
exit /b 10

:no_programs
set "MSG=nothing scanned: quenrel-cli.exe or rar.exe is missing in %QUENREL_HOME% (exit code 11)"
call :log
exit /b 11

:no_home
echo quenrel-startup: cannot write to the local folder %QUENREL_HOME% 1>&2
exit /b 11

:no_results
rd /s /q "%RUNDIR%" >nul 2>&1
del /f /q "%OUT%.new" >nul 2>&1
set "MSG=the results could not be written to %RESULTS% (exit code 12; the scan's was %RC%, its output is in %RUNOUT%)"
call :log
exit /b 12

rem Copies one program from the share beside the old copy, then over it. A copy that is
rem running (a scan still going, which --wait queues behind) cannot be replaced: that run's
rem copy is used again, and the share's comes the next time.
:update
(call )
copy /y /b "%BIN%\%~1" "%QUENREL_HOME%\%~1.new" >nul 2>&1
if errorlevel 1 goto update_failed
(call )
move /y "%QUENREL_HOME%\%~1.new" "%QUENREL_HOME%\%~1" >nul 2>&1
if not errorlevel 1 goto :eof
:update_failed
del /f /q "%QUENREL_HOME%\%~1.new" >nul 2>&1
set "MSG=could not update %~1 from %BIN%: the copy from before is used"
call :log
goto :eof

rem Appends MSG to the local log. Expanded late, so that "&", "|", "<", ">" and "!" in a path
rem are text, not commands.
:log
setlocal EnableDelayedExpansion
set "STAMP=%DATE% %TIME%"
>>"!SLOG!" echo !STAMP! !MSG!
endlocal
goto :eof
