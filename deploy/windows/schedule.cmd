@echo off
rem Quenrel: makes the daily task that runs quenrel-startup.cmd as SYSTEM, replacing one made
rem before. Run it once on each computer as an administrator, or as a second computer start-up
rem script beside quenrel-startup.cmd. It copies quenrel-startup.cmd from beside itself into
rem the local folder and the task runs that copy: the task starts without the share, and when
rem the share is not there the script says so in the local log. Run it while no scan is going:
rem cmd reads a script as it runs, and a copy replaced under a run would upset that run.
rem Plain cmd, as XP SP3 has it; XP's schtasks takes another form of the command (see below).
rem
rem Exit code: schtasks's (0 when the task was made), or 11 when the script could not be
rem copied into the local folder.

rem Delayed expansion off whatever the registry says: a "!" in a path stays a "!".
setlocal EnableExtensions DisableDelayedExpansion

rem ---- Settings. A value set in the environment (machine-wide) takes precedence. ----
if not defined QUENREL_TASK set "QUENREL_TASK=Quenrel"
rem The time of day the task starts, HH:MM, 24 hours: when the computers are on.
if not defined QUENREL_AT set "QUENREL_AT=12:30"
rem The local folder, as in quenrel-startup.cmd: empty for %ProgramData%\Quenrel (XP:
rem %ALLUSERSPROFILE%\Quenrel).
if not defined QUENREL_HOME set "QUENREL_HOME="
rem ---- End of settings. ----

if defined QUENREL_HOME goto home_chosen
if defined ALLUSERSPROFILE set "QUENREL_HOME=%ALLUSERSPROFILE%\Quenrel"
if defined ProgramData set "QUENREL_HOME=%ProgramData%\Quenrel"
if defined QUENREL_HOME goto home_chosen
echo schedule: neither ProgramData nor ALLUSERSPROFILE is set: no local folder 1>&2
exit /b 11
:home_chosen
set "TASKSCRIPT=%QUENREL_HOME%\quenrel-startup.cmd"

if not exist "%QUENREL_HOME%\" mkdir "%QUENREL_HOME%" 2>nul
(call )
copy /y /b "%~dp0quenrel-startup.cmd" "%TASKSCRIPT%" >nul
if errorlevel 1 goto no_copy

rem The task's command: the script's short name has no spaces and needs no quotes, which the
rem two schtasks forms would take differently. Where short names are off it keeps its long
rem one, quoted the way schtasks documents.
for %%I in ("%TASKSCRIPT%") do set "TASKRUN=%%~sI"
if "%TASKRUN%"=="%TASKRUN: =%" goto run_chosen
set "TASKRUN=\"%TASKSCRIPT%\""
:run_chosen

rem XP and Server 2003 (version 5.x): /st wants HH:MM:SS, and /create has no /f, so the
rem task made before is deleted first. Vista and later: /st HH:MM, /f replaces the task.
rem /ru "System" runs it as SYSTEM, without a password, on both.
ver | find " 5." >nul
if errorlevel 1 goto vista
schtasks /delete /tn "%QUENREL_TASK%" /f >nul 2>&1
schtasks /create /tn "%QUENREL_TASK%" /tr "%TASKRUN%" /sc daily /st %QUENREL_AT%:00 /ru "System"
exit /b %ERRORLEVEL%
:vista
schtasks /create /tn "%QUENREL_TASK%" /tr "%TASKRUN%" /sc daily /st %QUENREL_AT% /ru "System" /f
exit /b %ERRORLEVEL%

:no_copy
echo schedule: cannot copy quenrel-startup.cmd into %QUENREL_HOME% 1>&2
exit /b 11
