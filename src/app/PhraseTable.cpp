/*
 * Turns a phrase id and a language code into the text shown to the user, out of one table compiled
 * into the program. Phrase finds the row by its key, Column picks the language's text from it, and
 * the result is a fresh QString. PhraseKeys lists the ids in table order, so a caller can walk the
 * whole table. Nothing here changes at run time, so calls need no lock and no set-up. Placeholders
 * such as %FOLDER% leave this code unfilled; the caller has to replace them.
 */
#include "app/PhraseTable.h"

#include "util/HtmlUtil.h"

#include <array>

namespace solvane {
namespace {

// One phrase in its three languages. Rows are filled by position, so the order of the fields is
// the order of the texts in the table. Long texts are written as several literals that the
// compiler joins with nothing between them: the space at the end of a piece is the only gap
// between two words. A comma left out between two languages joins them in the same way. It still
// compiles, with the two texts in one column, the next one moved up and the last pointer null.
struct PhraseRow {
  // Must be unique. The search stops at the first match, so the texts of a second row with the
  // same key would never be shown, while PhraseKeys would list the key twice. Some keys are tied
  // to their text: INSTALL_END0 to INSTALL_END6 and INSTALL_ENDREMOVAL0 to INSTALL_ENDREMOVAL2 end
  // in the exit code that each of their three texts also spells out, so a changed code has to be
  // changed in the key and in each language.
  const char16_t* key;
  // Also the text for a language that has no column here, so it has to be filled even for a phrase
  // meant for the other two. A placeholder is a name between two percent signs. INSTALL_NOTFOUND
  // is returned as "File %FILENAME% not found!", and the user would see it just so if the caller
  // did not replace the name.
  const char16_t* en;
  // Has to use the same placeholder names as the English text, since the caller replaces them
  // without knowing which column it got. INSTALL_NOSPACE, for example, has %FOLDER%, %NEEDED% and
  // %FREE% in each language. Their place in the sentence is free, because they are found by name
  // and not by position. A translated or misspelt name would stay in the text as it is.
  const char16_t* pt;
  // Like the Portuguese text it holds letters outside ASCII, typed directly into the literal. The
  // compiler has to read this source in the encoding it was saved in; otherwise "ñ" or "¿" would
  // already be wrong in the program, and nothing at run time could mend it. The pointers refer to
  // string literals, which exist for the whole run, so a row owns nothing and frees nothing.
  const char16_t* es;
};

// The report text is kept as written (in two pieces); Phrase encodes its
// entities on the way out.
constexpr std::array kTable = {
    PhraseRow{u"INSTALL_DOWNLOADING", u"Downloading", u"Baixando", u"Descarga de"},
    PhraseRow{u"INSTALL_OF", u"of", u"de", u"de"},
    PhraseRow{u"INSTALL_CLOSETHIS", u"Close this program(s) to continue the installation:",
              u"Feche esse(s) programa(s) para continuar a instalação:",
              u"Cierre este programa (s) para continuar con la instalación:"},
    PhraseRow{u"INSTALL_CANDOWNLOAD", u"Checking", u"Verificando", u"De cheques"},
    PhraseRow{u"INSTALL_TIMEOUT", u"Internet Time Out - Too slow", u"A Internet está muito lenta!",
              u"Internet Time Out - Demasiado lento"},
    PhraseRow{u"INSTALL_NOTFOUND", u"File %FILENAME% not found!",
              u"O Arquivo %FILENAME% não foi encontrado!",
              u"El archivo %FILENAME% que no se encuentra!"},
    PhraseRow{u"INSTALL_WAITRECONNECT", u"Waiting to reconnect - %COUNT%",
              u"Esperando para reconectar - %COUNT%", u"Esperando para volver a conectar - %COUNT%"},
    PhraseRow{u"INSTALL_WAITEXTRACTS", u"Extracting...", u"Descompactando...", u"Extracting..."},
    PhraseRow{u"INSTALL_CREATINGICONS", u"Creating icons...", u"Criando icones...",
              u"Creación de iconos..."},
    PhraseRow{u"INSTALL_STARTING", u"Starting...", u"Iniciando...", u"Comienzo..."},
    PhraseRow{u"INSTALL_LBVIRTUAL", u"Virtual Assistant Liora", u"Assistente Virtual Liora",
              u"Asistente Virtual Liora"},
    PhraseRow{u"INSTALL_LANGUAGE", u"Language", u"Idioma", u"Idioma"},
    PhraseRow{u"INSTALL_LBDRIVE", u"Install in drive", u"Instalar no drive", u"Instalar en la unidad"},
    PhraseRow{u"INSTALL_BTNCANCEL", u"Cancel", u"Cancelar", u"Cancelar"},
    PhraseRow{u"INSTALL_BTNINSTALL", u"Install", u"Instalar", u"Instalar"},
    PhraseRow{u"INSTALL_NOINTERNET", u"You must be connected on Internet!",
              u"Você deve estar conectado a Internet!", u"Es necesario estar conectado a Internet!"},
    PhraseRow{u"INSTALL_REMOVECONFIRM", u"Remove Solvane from %FOLDER%? %DATA%",
              u"Remover o Solvane de %FOLDER%? %DATA%", u"¿Quitar Solvane de %FOLDER%? %DATA%"},
    PhraseRow{u"INSTALL_REMOVEKEEPS", u"Your settings and logs (database) stay.",
              u"Suas configurações e registros (database) ficam.",
              u"Su configuración y registros (database) se quedan."},
    PhraseRow{u"INSTALL_REMOVEPURGES", u"Your settings and logs (database) go too.",
              u"Suas configurações e registros (database) também serão removidos.",
              u"Su configuración y registros (database) también se quitan."},
    PhraseRow{u"INSTALL_REMOVING", u"Removing", u"Removendo", u"Quitando"},
    PhraseRow{u"INSTALL_REMOVED", u"Solvane was removed.", u"O Solvane foi removido.", u"Solvane fue quitado."},
    PhraseRow{u"INSTALL_REMOVEFAILED", u"Solvane was not removed completely. These stayed; run the removal again:",
              u"O Solvane não foi removido por completo. Estes ficaram; execute a remoção de novo:",
              u"Solvane no fue quitado por completo. Estos quedaron; ejecute la eliminación de nuevo:"},
    PhraseRow{u"INSTALL_REMOVERUNNING", u"Solvane is running. Close these programs, then run the removal again; "
              u"nothing was removed:",
              u"O Solvane está em execução. Feche estes programas e execute a remoção de novo; nada foi removido:",
              u"Solvane está en ejecución. Cierre estos programas y ejecute la eliminación de nuevo; no se quitó "
              u"nada:"},
    PhraseRow{u"INSTALL_REMOVEKEPT", u"%FOLDER% stays, kept: %COUNT% files that Solvane did not install.",
              u"%FOLDER% fica, mantidos: %COUNT% arquivos que o Solvane não instalou.",
              u"%FOLDER% se queda, conservados: %COUNT% archivos que Solvane no instaló."},
    PhraseRow{u"INSTALL_REMOVEKEPTONE", u"%FOLDER% stays, kept: 1 file that Solvane did not install.",
              u"%FOLDER% fica, mantido: 1 arquivo que o Solvane não instalou.",
              u"%FOLDER% se queda, conservado: 1 archivo que Solvane no instaló."},
    PhraseRow{u"INSTALL_REMOVENOTINSTALLED",
              u"%FOLDER% holds no installation of Solvane (it has no record of one); nothing was removed.",
              u"%FOLDER% não contém uma instalação do Solvane (não há registro de uma); nada foi removido.",
              u"%FOLDER% no contiene una instalación de Solvane (no hay registro de una); no se quitó nada."},
    PhraseRow{u"INSTALL_REMOVEINUSE",
              u"An installation is running in %FOLDER%. Wait until it ends, then run the removal again; nothing "
              u"was removed.",
              u"Uma instalação está em andamento em %FOLDER%. Aguarde o fim e execute a remoção de novo; nada foi "
              u"removido.",
              u"Una instalación está en curso en %FOLDER%. Espere a que termine y ejecute la eliminación de nuevo; "
              u"no se quitó nada."},
    PhraseRow{u"INSTALL_NOSPACE",
              u"There is not enough free space in %FOLDER%: the installation needs %NEEDED% and %FREE% are free. "
              u"Free some space or choose another drive.",
              u"Não há espaço livre suficiente em %FOLDER%: a instalação precisa de %NEEDED% e há %FREE% livres. "
              u"Libere espaço ou escolha outro drive.",
              u"No hay suficiente espacio libre en %FOLDER%: la instalación necesita %NEEDED% y hay %FREE% "
              u"libres. Libere espacio o elija otra unidad."},
    PhraseRow{u"INSTALL_WRITEFAILED",
              u"Writing to the drive %DRIVE% failed: %ERROR%. The installation needs %NEEDED% free there and "
              u"%FREE% are free. Free some space and start the installation again: it goes on where it stopped.",
              u"Falha ao gravar no drive %DRIVE%: %ERROR%. A instalação precisa de %NEEDED% livres nele e há "
              u"%FREE% livres. Libere espaço e inicie a instalação de novo: ela continua de onde parou.",
              u"Error al escribir en la unidad %DRIVE%: %ERROR%. La instalación necesita %NEEDED% libres en ella y "
              u"hay %FREE% libres. Libere espacio e inicie la instalación de nuevo: continúa donde se detuvo."},
    PhraseRow{u"INSTALL_ERRORCREATEFOLDER", u"ERROR on create folder %FOLDER%",
              u"Erro ao criar a pasta %FOLDER%", u"ERROR en crear carpeta %FOLDER%"},
    PhraseRow{u"INSTALL_CHECKING", u"Checking installation", u"Conferindo a instalação",
              u"Comprobación de la instalación"},
    PhraseRow{u"INSTALL_INSTALLVERSION", u"Checking latest installer version...",
              u"Verificando versão do instalador...", u"Comprobación última versión del instalador..."},
    PhraseRow{u"INSTALL_OLDVERSION",
              u"<P Align=\"center\"> You are not with the latest version of the installer. <BR> Please "
              u"click the link below to download the latest version. </P>",
              u"<P align=\"center\">Você não está com a última versão do instalador.<BR> Por favor "
              u"clique no link abaixo para baixar a última versão.</P>",
              u"<P ALIGN=\"center\"> Usted no es la última versión del instalador. <BR> Favor haga clic "
              u"en el enlace de abajo para descargar la última versión. </ P>"},
    PhraseRow{u"INSTALL_GETMODULELIST", u"Getting module list...", u"Verificando lista de módulos...",
              u"Obtener lista de módulos..."},
    PhraseRow{u"INSTALL_GETFILELIST", u"Getting File List to Download...",
              u"Verificando lista de arquivos...", u"Obtención de la lista de archivos para descargar..."},
    PhraseRow{u"INSTALL_GETMODULEFILELIST", u"Getting list of files of the module: ",
              u"Pegando a lista de arquivos do módulo: ", u"Obtención de lista de archivos del módulo: "},
    PhraseRow{u"INSTALL_GETMODULE", u"Getting Module:", u"Verificando módulo:", u"Obtención del módulo:"},
    PhraseRow{u"INSTALL_MAINTENANCE", u"Server is down for maintenance. Please try again later.",
              u"Nosso servidor está fechado para manutenção. Por favor tente mais tarde.",
              u"Server is down for maintenance. Please try again later."},
    PhraseRow{u"INSTALL_BTNCLOSEMAINTENANCE", u"Close", u"Fechar", u"Close"},
    PhraseRow{u"INSTALL_ERRORFILELIST",
              u"Could not get the file list probably due to an Internet connection problem. Please run "
              u"the install file again.",
              u"Não consegui pegar a lista de arquivos, provavelmente por problema de conexão com a "
              u"Internet. Por favor rode a instalação novamente.",
              u"Could not get the file list probably due to an Internet connection problem. Please run "
              u"the install file again."},
    PhraseRow{u"INSTALL_REPORT",
              u"<P>I had some difficulties during installation. Below I´ve listed the files that had "
              u"problems. "
              u"This may have occurred because of anti-virus, firewall, virus or connection "
              u"problem.</p><p>Check out these items. When you are ready just click \"Continue\", I will "
              u"download only the files that were damaged.</p>",
              u"<P>Tive alguns problemas durante a instalação. Abaixo eu listei os arquivos que "
              u"apresentaram problema."
              u" Isso pode ter acontecido por causa do anti-virus, firewall, vírus ou problema de "
              u"conexão.<BR> Verifique esses itens. Quando estiver pronto basta clicar em \"Continuar\", "
              u"pois irei baixar somente os arquivos que foram danificados.<P>",
              u"<P> Tuve algunas dificultades durante la instalación. A continuación he enumerado los "
              u"archivos que tenían problemas."
              u"Esto puede haber ocurrido a causa de anti-virus, firewall, virus o problema de conexión. "
              u"</ P> Echa un vistazo a estos artículos. Cuando esté listo haga clic en \"Continuar\", "
              u"voy a descargar sólo los archivos que han sido dañados. </ P>"},
    // Texts of the endings that are not a finished installation. "%ADDRESS%"
    // is an address, "%ERROR%" what went wrong with it.
    PhraseRow{u"INSTALL_ERRORVERSION",
              u"Could not check the installer version at %ADDRESS%: %ERROR%. Check the channel and the "
              u"download server, then try again.",
              u"Não foi possível verificar a versão do instalador em %ADDRESS%: %ERROR%. Verifique o canal "
              u"e o servidor de download e tente novamente.",
              u"No se pudo comprobar la versión del instalador en %ADDRESS%: %ERROR%. Compruebe el canal y "
              u"el servidor de descarga e inténtelo de nuevo."},
    PhraseRow{u"INSTALL_SERVERERROR",
              u"The download server gave no usable answer at %ADDRESS%: %ERROR%. Check the server address "
              u"and the connection, then try again.",
              u"O servidor de download não deu uma resposta utilizável em %ADDRESS%: %ERROR%. Verifique o "
              u"endereço do servidor e a conexão e tente novamente.",
              u"El servidor de descarga no dio una respuesta utilizable en %ADDRESS%: %ERROR%. Compruebe "
              u"la dirección del servidor y la conexión e inténtelo de nuevo."},
    PhraseRow{u"INSTALL_CONTACTING", u"Contacting %ADDRESS%...", u"Contatando %ADDRESS%...",
              u"Contactando con %ADDRESS%..."},
    PhraseRow{u"INSTALL_ERRORWRITEFOLDER",
              u"The folder %FOLDER% cannot be written. Choose another drive or check its permissions.",
              u"A pasta %FOLDER% não pode ser gravada. Escolha outro drive ou verifique as permissões.",
              u"No se puede escribir en la carpeta %FOLDER%. Elija otra unidad o compruebe sus permisos."},
    PhraseRow{u"INSTALL_FOLDERINUSE",
              u"The folder %FOLDER% is in use by another installation. Wait until it ends, or choose "
              u"another drive.",
              u"A pasta %FOLDER% está em uso por outra instalação. Aguarde o fim dela ou escolha outro "
              u"drive.",
              u"La carpeta %FOLDER% está en uso por otra instalación. Espere a que termine o elija otra "
              u"unidad."},
    PhraseRow{u"INSTALL_CANNOTSTART",
              u"The installation is complete, but %FILENAME% could not be started. The installation log "
              u"says why.",
              u"A instalação está completa, mas não foi possível iniciar %FILENAME%. O log da instalação "
              u"diz o motivo.",
              u"La instalación está completa, pero no se pudo iniciar %FILENAME%. El registro de la "
              u"instalación indica el motivo."},
    PhraseRow{u"INSTALL_CANCELLED", u"cancelled; run the same command again to resume",
              u"cancelado; execute o mesmo comando novamente para continuar",
              u"cancelado; ejecute el mismo comando de nuevo para continuar"},
    PhraseRow{u"INSTALL_CANNOTWRITEREPORT", u"The run's report cannot be written to %FILENAME%.",
              u"O relatório da execução não pode ser gravado em %FILENAME%.",
              u"El informe de la ejecución no se puede escribir en %FILENAME%."},
    PhraseRow{u"INSTALL_PROXYERROR",
              u"The proxy %PROXY% gave no usable answer for %ADDRESS%: %ERROR%. Check the proxy setting "
              u"(http_proxy, https_proxy, all_proxy, no_proxy) and the connection, then try again.",
              u"O proxy %PROXY% não deu uma resposta utilizável para %ADDRESS%: %ERROR%. Verifique a "
              u"configuração do proxy (http_proxy, https_proxy, all_proxy, no_proxy) e a conexão e tente "
              u"novamente.",
              u"El proxy %PROXY% no dio una respuesta utilizable para %ADDRESS%: %ERROR%. Compruebe la "
              u"configuración del proxy (http_proxy, https_proxy, all_proxy, no_proxy) y la conexión e "
              u"inténtelo de nuevo."},
    PhraseRow{u"INSTALL_ERRORVERSIONPROXY",
              u"Could not check the installer version at %ADDRESS% through the proxy %PROXY%: %ERROR%. Check "
              u"the channel, the download server and the proxy setting, then try again.",
              u"Não foi possível verificar a versão do instalador em %ADDRESS% pelo proxy %PROXY%: %ERROR%. "
              u"Verifique o canal, o servidor de download e a configuração do proxy e tente novamente.",
              u"No se pudo comprobar la versión del instalador en %ADDRESS% a través del proxy %PROXY%: "
              u"%ERROR%. Compruebe el canal, el servidor de descarga y la configuración del proxy e "
              u"inténtelo de nuevo."},
    PhraseRow{u"INSTALL_NOMODULE",
              u"The module list offers no module to install in this language. Please contact support.",
              u"A lista de módulos não oferece nenhum módulo para instalar neste idioma. Por favor entre em "
              u"contato com o suporte.",
              u"La lista de módulos no ofrece ningún módulo para instalar en este idioma. Por favor, "
              u"póngase en contacto con el soporte."},
    PhraseRow{u"INSTALL_NOTVERIFIED",
              u"The module list could not be verified as the publisher's, so nothing was installed. Please "
              u"try again later or contact support.",
              u"Não foi possível confirmar que a lista de módulos é do publicador, então nada foi instalado. "
              u"Por favor tente mais tarde ou entre em contato com o suporte.",
              u"No se pudo comprobar que la lista de módulos sea del editor, así que no se instaló nada. "
              u"Por favor, inténtelo más tarde o póngase en contacto con el soporte."},
    PhraseRow{u"INSTALL_KEYSETTING",
              u"The publisher key setting (Security/PublicKey, SOLVANE_PUBLIC_KEY or --public-key) cannot be "
              u"used: %ERROR%. Nothing was installed. Correct the setting and run the installer again.",
              u"A configuração da chave do publicador (Security/PublicKey, SOLVANE_PUBLIC_KEY ou --public-key) "
              u"não pode ser usada: %ERROR%. Nada foi instalado. Corrija a configuração e rode o instalador "
              u"novamente.",
              u"La configuración de la clave del editor (Security/PublicKey, SOLVANE_PUBLIC_KEY o "
              u"--public-key) no se puede usar: %ERROR%. No se instaló nada. Corrija la configuración y "
              u"ejecute el instalador de nuevo."},
    // The removal's steps, on the progress caption after INSTALL_REMOVING.
    PhraseRow{u"INSTALL_REMOVESTEP_FIREWALL", u"firewall port", u"porta do firewall", u"puerto del cortafuegos"},
    PhraseRow{u"INSTALL_REMOVESTEP_VOICES", u"speech voices", u"vozes", u"voces"},
    PhraseRow{u"INSTALL_REMOVESTEP_DESKTOP", u"desktop entry", u"atalho da área de trabalho",
              u"acceso directo del escritorio"},
    PhraseRow{u"INSTALL_REMOVESTEP_FILES", u"files", u"arquivos", u"archivos"},
    PhraseRow{u"INSTALL_REMOVESTEP_REGISTRY", u"registry value", u"valor do registro", u"valor del registro"},
    PhraseRow{u"INSTALL_REMOVESTEP_MENU", u"menu entry", u"item do menu", u"entrada del menú"},
    PhraseRow{u"INSTALL_MAINTENANCEREASON", u"The server says: %REASON%", u"O servidor diz: %REASON%",
              u"El servidor dice: %REASON%"},
    PhraseRow{u"INSTALL_REPORTWRITTEN", u"The report page was written to %FILENAME%.",
              u"A página do relatório foi gravada em %FILENAME%.",
              u"La página del informe se escribió en %FILENAME%."},
    // The last line of an unattended run: what its exit code says.
    PhraseRow{u"INSTALL_END0", u"Solvane is installed and was started (exit code 0).",
              u"O Solvane está instalado e foi iniciado (código de saída 0).",
              u"Solvane está instalado y se inició (código de salida 0)."},
    PhraseRow{u"INSTALL_END1",
              u"Stopped by an error, named above; the installation is not complete (exit code 1).",
              u"Parou por um erro, indicado acima; a instalação não está completa (código de saída 1).",
              u"Se detuvo por un error, indicado arriba; la instalación no está completa (código de salida 1)."},
    PhraseRow{u"INSTALL_END2",
              u"Stopped on the report page: files are missing or damaged, or programs must be closed; the "
              u"installation is not complete (exit code 2).",
              u"Parou na página do relatório: faltam arquivos ou estão danificados, ou há programas a fechar; "
              u"a instalação não está completa (código de saída 2).",
              u"Se detuvo en la página del informe: faltan archivos o están dañados, o hay programas que "
              u"cerrar; la instalación no está completa (código de salida 2)."},
    PhraseRow{u"INSTALL_END3", u"The server is closed for maintenance; nothing was installed (exit code 3).",
              u"O servidor está fechado para manutenção; nada foi instalado (código de saída 3).",
              u"El servidor está cerrado por mantenimiento; no se instaló nada (código de salida 3)."},
    PhraseRow{u"INSTALL_END4", u"A newer installer exists; nothing was installed (exit code 4).",
              u"Existe um instalador mais novo; nada foi instalado (código de saída 4).",
              u"Existe un instalador más nuevo; no se instaló nada (código de salida 4)."},
    PhraseRow{u"INSTALL_END5", u"Cancelled; run the same command again to resume (exit code 5).",
              u"Cancelado; execute o mesmo comando novamente para continuar (código de saída 5).",
              u"Cancelado; ejecute el mismo comando de nuevo para continuar (código de salida 5)."},
    PhraseRow{u"INSTALL_END6", u"Solvane is installed, but could not be started (exit code 6).",
              u"O Solvane está instalado, mas não pôde ser iniciado (código de saída 6).",
              u"Solvane está instalado, pero no se pudo iniciar (código de salida 6)."},
    PhraseRow{u"INSTALL_ENDREMOVAL0", u"Solvane was removed (exit code 0).",
              u"O Solvane foi removido (código de saída 0).", u"Solvane fue quitado (código de salida 0)."},
    PhraseRow{u"INSTALL_ENDREMOVAL1",
              u"Solvane was not removed completely, see above; run the removal again (exit code 1).",
              u"O Solvane não foi removido por completo, veja acima; execute a remoção de novo (código de "
              u"saída 1).",
              u"Solvane no fue quitado por completo, vea arriba; ejecute la eliminación de nuevo (código de "
              u"salida 1)."},
    PhraseRow{u"INSTALL_ENDREMOVAL2",
              u"A program of Solvane is running; nothing was removed (exit code 2).",
              u"Um programa do Solvane está em execução; nada foi removido (código de saída 2).",
              u"Un programa de Solvane está en ejecución; no se quitó nada (código de salida 2)."},
    // Printed below the report by an unattended run, which has no button.
    PhraseRow{u"INSTALL_HEADLESSCONTINUE",
              u"Without a window, \"Continue\" is pressed with --continue-on-report N: run the same command "
              u"with --continue-on-report 1 to fetch the files listed again.",
              u"Sem janela, \"Continuar\" é pressionado com --continue-on-report N: rode o mesmo comando "
              u"com --continue-on-report 1 para baixar de novo os arquivos listados.",
              u"Sin ventana, \"Continuar\" se pulsa con --continue-on-report N: ejecute el mismo comando "
              u"con --continue-on-report 1 para descargar de nuevo los archivos listados."},
    // A signed module list older than one installed from before, or past its date.
    PhraseRow{u"INSTALL_CATALOGUEREPLAYED",
              u"The server %SERVER% offers an older module list (number %OFFERED%) than the one this "
              u"computer already installed from (number %SEEN%), so nothing was changed. Please try again "
              u"later or contact support.",
              u"O servidor %SERVER% oferece uma lista de módulos mais antiga (número %OFFERED%) do que a "
              u"que este computador já instalou (número %SEEN%), por isso nada foi alterado. Tente "
              u"novamente mais tarde ou entre em contato com o suporte.",
              u"El servidor %SERVER% ofrece una lista de módulos más antigua (número %OFFERED%) que la que "
              u"este equipo ya instaló (número %SEEN%), así que no se cambió nada. Inténtelo de nuevo más "
              u"tarde o póngase en contacto con el soporte."},
    PhraseRow{u"INSTALL_CATALOGUEEXPIRED",
              u"The module list of the server %SERVER% expired on %DATE% and may keep newer versions from "
              u"you, so nothing was changed. Please try again later or contact support.",
              u"A lista de módulos do servidor %SERVER% expirou em %DATE% e pode esconder versões mais "
              u"novas, por isso nada foi alterado. Tente novamente mais tarde ou entre em contato com o "
              u"suporte.",
              u"La lista de módulos del servidor %SERVER% caducó el %DATE% y puede ocultar versiones más "
              u"nuevas, así que no se cambió nada. Inténtelo de nuevo más tarde o póngase en contacto con "
              u"el soporte."},
};

// Picks a column by the exact code: the comparison is case-sensitive and covers the whole string.
// "PT" gives Portuguese and "ES" Spanish, while "pt", "PT-BR" and an empty string all end at the
// English text. A caller with a longer or lower-case locale name must shorten it and put it into
// capitals first. A further language needs a new field in PhraseRow, a text in each row and a test
// here.
const char16_t* Column(const PhraseRow& row, const QString& Language) {
  if (Language == u"PT") return row.pt;
  if (Language == u"ES") return row.es;
  // English is the default and not an error, so an unknown code yields readable text and gives no
  // sign that it was not recognised.
  return row.en;
}

} // namespace

// Looks through the table from the top and returns at the first row whose key equals Id. For "ES"
// and "INSTALL_NOTFOUND" it passes over the rows above, takes that row's es text and returns "El
// archivo %FILENAME% que no se encuentra!". The cost grows with the number of rows, which suits
// captions and messages; code that needs a phrase in a tight loop had better keep the result.
QString Phrase(const QString& Language, const QString& Id) {
  for (const PhraseRow& row : kTable) {
    // Compares the whole key, with its length taken from the terminating zero, and heeds case. A
    // test for the beginning would go wrong: INSTALL_GETMODULELIST stands above INSTALL_GETMODULE
    // in the table, so a search for the shorter id would stop at the longer one and return
    // "Getting module list..." instead of "Getting Module:".
    if (Id != QStringView(row.key)) continue;
    // Copies the text up to its terminating zero. The caller owns the string and can replace
    // placeholders in it without touching the table. The copy is made for the matching row alone,
    // after the key test.
    const QString text = QString::fromUtf16(Column(row, Language));
    // The report text is the only one that goes through EncodeHtmlEntities. The others are
    // returned just as they stand in the table, also those with markup of their own such as
    // INSTALL_OLDVERSION, so a caller that puts them on a page has to see to their special
    // characters itself. The report text must not be encoded again by its caller, or the
    // ampersands of its entities would be encoded too.
    return Id == u"INSTALL_REPORT" ? EncodeHtmlEntities(text) : text;
  }
  // An unknown id gives a null string, with no exception and no log entry, so a misspelt id shows
  // up only as a blank caption. The rows hold no empty text, which lets a caller use isEmpty() to
  // tell a missing phrase from one that exists.
  return {};
}

// Returns the ids in the order of the table. They come from the same rows that Phrase searches, so
// each of them finds a text there in any language. This allows a check over the whole table, for
// instance that the three texts of an id have the same placeholders, without a second list of ids
// that would have to be kept in step.
QStringList PhraseKeys() {
  QStringList keys;
  // The compiler counts the rows, so a new row needs no number changed anywhere. The cast turns
  // the array's unsigned size into the signed type that Qt containers use, and reserving that many
  // places lets the loop append without growing the list step by step.
  keys.reserve(static_cast<qsizetype>(kTable.size()));
  // Each key is copied into a QString of its own, so the list stays valid apart from the table and
  // the caller may sort or change it.
  for (const PhraseRow& row : kTable) keys << QString::fromUtf16(row.key);
  return keys;
}

} // namespace solvane
