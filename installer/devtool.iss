; The Windows designer's setup program, built with ISCC:
;   ISCC /DSourceDir=<dist>\Tornelo_Studio_Windows /DOutputDir=<dist> /DAppVersion=<DEVTOOL_VERSION> devtool.iss
; It packs the whole distribution folder and upgrades an installed designer
; in place (same AppId).
#ifndef SourceDir
  #error SourceDir must be defined (/DSourceDir=...)
#endif
#ifndef OutputDir
  #error OutputDir must be defined (/DOutputDir=...)
#endif
#ifndef AppVersion
  #error AppVersion must be defined (/DAppVersion=...)
#endif

[Setup]
AppId={{B2D84E07-1C6A-4F39-8E2D-5A90C3F71D48}
AppName=Tornelo Studio
AppVersion={#AppVersion}
AppPublisher=Tornelo
VersionInfoVersion={#AppVersion}
DefaultDirName={autopf}\Tornelo Studio
DefaultGroupName=Tornelo Studio
OutputDir={#OutputDir}
OutputBaseFilename=Tornelo_Studio_Setup
Compression=lzma2
SolidCompression=yes
ArchitecturesInstallIn64BitMode=x64compatible
UsePreviousAppDir=yes

[Files]
Source: "{#SourceDir}\*"; DestDir: "{app}"; Flags: recursesubdirs createallsubdirs ignoreversion

[Icons]
Name: "{group}\Tornelo Studio"; Filename: "{app}\tornelo-designer.exe"
Name: "{autodesktop}\Tornelo Studio"; Filename: "{app}\tornelo-designer.exe"; Tasks: desktopicon

[Tasks]
Name: "desktopicon"; Description: "Create a desktop shortcut"; Flags: unchecked
